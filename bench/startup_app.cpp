// The program's own start-up up to the sign-in dialog on screen, then it is cancelled. Same
// application object and entry as the program; only the probe is added.
#include "KorvanSentaroApp.h"
#include "mfc/afxwin.h"
#include "shown_probe.h"

namespace {

class CStartupProbeApp : public CKorvanSentaroApp {
public:
    BOOL InitInstance() override
    {
        // The framework has made the Qt application by now.
        qApp->installEventFilter(new ksbench::ShownProbe(
            [] {
                if (auto* dlg = dynamic_cast<CDialog*>(AfxGetMainWnd()))
                    dlg->EndDialog(IDCANCEL);
            },
            qApp));
        return CKorvanSentaroApp::InitInstance();
    }
};

CStartupProbeApp theApp;

} // namespace

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
