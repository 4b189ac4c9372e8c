// console-template: the console's window as the framework alone shows it:
// the same template, font, manifest and icon as Kestrel.exe, run modally the
// same way, but a plain dialog with nothing of the console behind it (no
// port probe, no lists filled, no link library). Between the bare dialog and
// Kestrel.exe in kestrel-startup-win's figures, it splits what Windows takes
// to build the console's window from what the console's own start-up adds.
#include "framework/Dialog.h"
#include "framework/WinApp.h"
#include "res/Resource.h"

namespace {

class CTemplateApp : public CWinApp {
public:
    BOOL InitInstance() override
    {
        CDialog dlg(IDD_MODBUS);
        m_pMainWnd = &dlg;
        dlg.DoModal();
        m_pMainWnd = nullptr;
        return FALSE;
    }
};

CTemplateApp theApp;

}  // namespace

int main(int argc, char* argv[]) { return AfxWinMain(argc, argv); }
