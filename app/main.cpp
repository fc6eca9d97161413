#include "KorvanSentaroApp.h"

// The one application object.
CKorvanSentaroApp theApp;

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
