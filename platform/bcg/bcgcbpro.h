// The UI kit's dialog base, image and link buttons, and visual managers.
#pragma once

#include "mfc/controls.h"
#include "mfc/dialog.h"

// The kit's look. The 2007 manager is a light blue palette with rounded blue-grey buttons.
class CBCGPVisualManager : public CObject {
    DECLARE_DYNCREATE(CBCGPVisualManager)
public:
    static void SetDefaultManager(const CRuntimeClass* pRTI);
    static const CRuntimeClass* GetDefaultManager();
};

class CBCGPVisualManager2007 : public CBCGPVisualManager {
    DECLARE_DYNCREATE(CBCGPVisualManager2007)
};

// Releases the kit's shared drawing state and its visual manager.
void BCGCBProCleanUp();

class CBCGPDialog : public CDialog {
    DECLARE_DYNAMIC(CBCGPDialog)
public:
    explicit CBCGPDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);

    // Client area only here: the caption and frame stay the window manager's.
    void EnableVisualManagerStyle(BOOL bEnable = TRUE, BOOL bNCArea = FALSE, const void* plstNonSubclassedItems = nullptr);
    BOOL IsVisualManagerStyle() const { return m_bVisualManagerStyle; }
    // Runs the class library's initialisation, then gives the controls the kit's look.
    BOOL OnInitDialog() override;

protected:
    void OnDialogWindowCreated() override;

private:
    BOOL m_bVisualManagerStyle = FALSE;
};

class CBCGPButton : public CButton {
public:
    enum FlatStyle { BUTTONSTYLE_3D, BUTTONSTYLE_FLAT, BUTTONSTYLE_SEMIFLAT, BUTTONSTYLE_NOBORDERS };

    // The icon is the button's only image, for every state; the button does not own it.
    void SetImage(HICON hIcon, BOOL bAutoDestroy = TRUE, HICON hIconHot = nullptr, HICON hIconDisabled = nullptr,
                  BOOL bAlphaBlend = FALSE);
    void SetTooltip(LPCTSTR lpszToolTipText);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    BOOL m_bDrawFocus = TRUE;
    BOOL m_bTransparent = FALSE;
    int m_nFlatStyle = BUTTONSTYLE_SEMIFLAT;
    // Drawn in the visual manager's style.
    BOOL m_bVisualManagerStyle = FALSE;

protected:
    void PreSubclassWindow() override;
    void OnDialogReady() override;
    HICON m_hIcon = nullptr;
};

// A link: underlined text on a transparent background with the hand cursor. A click, or Enter
// released while it has the focus, opens prefix + URL (or prefix + its text when it has no URL)
// through the shell and is not passed on to the dialog.
class CBCGPURLLinkButton : public CBCGPButton {
public:
    void SetURL(LPCTSTR lpszURL) { m_strURL = lpszURL; }
    void SetURLPrefix(LPCTSTR lpszPrefix) { m_strPrefix = lpszPrefix; }
    // Word-wrapped drawing from the top left instead of one line.
    void SetMultilineText(BOOL bSet = TRUE);

    CString m_strURL;
    CString m_strPrefix;
    BOOL m_bMultilineText = FALSE;
    BOOL m_bAlwaysUnderlineText = TRUE;

protected:
    void PreSubclassWindow() override;
    void OnDialogReady() override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    void OpenTarget();
};
