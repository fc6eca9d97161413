#include <gtest/gtest.h>

#include <QByteArray>

#include "KorvanSentaroApp.h"

// The application object the dialogs reach through AfxGetApp, as in the program.
CKorvanSentaroApp theApp;

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    AfxWinInit(argc, argv);
    return RUN_ALL_TESTS();
}
