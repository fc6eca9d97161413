// Class-library basics: CObject with run-time class information, command targets and message maps.
#pragma once

#include "winui/winuser.h"

class CObject;
class CCmdTarget;

// One static record per class: its name and a link to its base class's record, forming a chain
// that ends at CObject's null base.
struct CRuntimeClass {
    const char* m_lpszClassName;
    const CRuntimeClass* m_pBaseClass;
    // Walks up from this record, so it is true for the class itself and every base: CCmdTarget's
    // record matches CCmdTarget and CObject.
    BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const
    {
        for (const CRuntimeClass* p = this; p; p = p->m_pBaseClass)
            if (p == pBaseClass)
                return TRUE;
        return FALSE;
    }
};

// Gives the address of the class's single record; records are compared by address, never by name.
#define RUNTIME_CLASS(class_name) (class_name::GetThisClass())
// The override keyword means this only compiles in classes derived from CObject.
#define DECLARE_DYNAMIC(class_name)                                                                    \
public:                                                                                                \
    static const CRuntimeClass* GetThisClass();                                                        \
    const CRuntimeClass* GetRuntimeClass() const override;
// The record is a function-local static made on first call; its base link comes from the base
// class's own GetThisClass.
#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                                 \
    const CRuntimeClass* class_name::GetThisClass()                                                    \
    {                                                                                                  \
        static const CRuntimeClass rc{#class_name, RUNTIME_CLASS(base_class_name)};                    \
        return &rc;                                                                                    \
    }                                                                                                  \
    const CRuntimeClass* class_name::GetRuntimeClass() const { return GetThisClass(); }
// A class that the kit creates by class (the visual managers) also gets a factory.
#define DECLARE_DYNCREATE(class_name)                                                                  \
    DECLARE_DYNAMIC(class_name)                                                                        \
    static CObject* CreateObject();
// The factory calls the default constructor, so the class needs one.
#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                                               \
    IMPLEMENT_DYNAMIC(class_name, base_class_name)                                                     \
    CObject* class_name::CreateObject() { return new class_name; }

class CObject {
public:
    virtual ~CObject() = default;
    static const CRuntimeClass* GetThisClass()
    {
        // The null base ends every chain that IsDerivedFrom walks.
        static const CRuntimeClass rc{"CObject", nullptr};
        return &rc;
    }
    virtual const CRuntimeClass* GetRuntimeClass() const { return GetThisClass(); }
    // True when this object's actual class is pClass or derives from it, found by the virtual
    // GetRuntimeClass.
    BOOL IsKindOf(const CRuntimeClass* pClass) const { return GetRuntimeClass()->IsDerivedFrom(pClass); }
};

// One message-map entry: the message (WM_COMMAND for commands and notifications), the
// notification code, the control or command id, and the thunk that calls the member.
using AFX_PMSG = LRESULT (*)(CCmdTarget* pTarget, WPARAM wParam, LPARAM lParam);
// Entries are matched on message, code and id; commands use WM_COMMAND, and window messages such
// as WM_PAINT use code and id 0.
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nCode;
    UINT nID;
    AFX_PMSG pfn;
};
// Each class's map points to its entries and to a function returning the base class's map, so a
// lookup can climb from class to base.
struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Parameters of WM_CTLCOLOR as the layer sends it: wParam is the CDC*, lParam points to this.
class CDC;
class CWnd;
// The window that asks for colors and the CTLCOLOR kind, passed to OnCtlColor.
struct AFX_CTLCOLOR_PARAMS {
    CWnd* pWnd;
    UINT nCtlColor;
};

// The framework's help command.
constexpr UINT ID_HELP = 0xE146;

#define afx_msg

// Declared protected, as in CCmdTarget, and overriding its virtual GetMessageMap.
#define DECLARE_MESSAGE_MAP()                                                                          \
protected:                                                                                             \
    static const AFX_MSGMAP* GetThisMessageMap();                                                      \
    const AFX_MSGMAP* GetMessageMap() const override;

// Opens the static entries array inside GetThisMessageMap; ThisClass and TheBaseClass let the
// entry macros and END_MESSAGE_MAP name both classes, so END_MESSAGE_MAP must close it.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                         \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }                  \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                                                    \
    {                                                                                                  \
        using ThisClass [[maybe_unused]] = theClass;                                                   \
        using TheBaseClass = baseClass;                                                                \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

// Adds the all-zero entry that ends the array, then makes the static map linking to the base
// class's map.
#define END_MESSAGE_MAP()                                                                              \
    {0, 0, 0, nullptr}                                                                                 \
    }                                                                                                  \
    ;                                                                                                  \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]};      \
    return &messageMap;                                                                                \
    }

// The lambda captures nothing, so it converts to AFX_PMSG; it casts the target to ThisClass, so
// the entry may only run for objects of that class.
#define ON_COMMAND(id, memberFxn)                                                                      \
    {WM_COMMAND, 0, static_cast<UINT>(id), [](CCmdTarget* p, WPARAM, LPARAM) -> LRESULT {            \
         (static_cast<ThisClass*>(p)->*(memberFxn))();                                                 \
         return 0;                                                                                     \
     }},
// Like ON_COMMAND but also matches the notification code, such as BN_CLICKED.
#define ON_CONTROL(code, id, memberFxn)                                                                \
    {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), [](CCmdTarget* p, WPARAM, LPARAM) -> LRESULT { \
         (static_cast<ThisClass*>(p)->*(memberFxn))();                                                 \
         return 0;                                                                                     \
     }},
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_STN_CLICKED(id, memberFxn) ON_CONTROL(STN_CLICKED, id, memberFxn)
#define ON_STN_DBLCLK(id, memberFxn) ON_CONTROL(STN_DBLCLK, id, memberFxn)

#define ON_WM_PAINT()                                                                                  \
    {WM_PAINT, 0, 0, [](CCmdTarget* p, WPARAM, LPARAM) -> LRESULT {                                    \
         static_cast<ThisClass*>(p)->OnPaint();                                                        \
         return 0;                                                                                     \
     }},
// wParam is narrowed to UINT for the system command; lParam goes through unchanged.
#define ON_WM_SYSCOMMAND()                                                                             \
    {WM_SYSCOMMAND, 0, 0, [](CCmdTarget* p, WPARAM w, LPARAM l) -> LRESULT {                           \
         static_cast<ThisClass*>(p)->OnSysCommand(static_cast<UINT>(w), l);                            \
         return 0;                                                                                     \
     }},
// The handler's icon handle travels back as the LRESULT.
#define ON_WM_QUERYDRAGICON()                                                                          \
    {WM_QUERYDRAGICON, 0, 0, [](CCmdTarget* p, WPARAM, LPARAM) -> LRESULT {                            \
         return reinterpret_cast<LRESULT>(static_cast<ThisClass*>(p)->OnQueryDragIcon());              \
     }},
// wParam carries the CDC pointer and lParam an AFX_CTLCOLOR_PARAMS; the returned brush goes back
// as the LRESULT.
#define ON_WM_CTLCOLOR()                                                                               \
    {WM_CTLCOLOR, 0, 0, [](CCmdTarget* p, WPARAM w, LPARAM l) -> LRESULT {                             \
         auto* cp = reinterpret_cast<AFX_CTLCOLOR_PARAMS*>(l);                                         \
         return reinterpret_cast<LRESULT>(                                                             \
             static_cast<ThisClass*>(p)->OnCtlColor(reinterpret_cast<CDC*>(w), cp->pWnd, cp->nCtlColor)); \
     }},

class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    // Runs the handler for command or notification (nID, nCode) from the message maps;
    // TRUE when one was found.
    virtual BOOL OnCmdMsg(UINT nID, int nCode);

protected:
    // CCmdTarget's own map is the root the other maps link back to.
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
    // The entry for (message, code, id) in this object's map chain, or null.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT nMessage, UINT nCode, UINT nID) const;
};
