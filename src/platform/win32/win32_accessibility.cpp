/*
 * Answers a screen reader's questions about one window by turning each call into fresh queries on
 * the window's Source. Server creates one ClientObject, hands it out in reply to WM_GETOBJECT and
 * raises events carrying the same child ids that the object accepts. Inside the object, calls
 * about a child mostly pass through withElement, which clears the output, checks the connection
 * and resolves the id before a small lambda gives the answer. The object is reference counted and
 * can outlive both Server and Source, so Server's destructor must cut the link to the Source
 * before it gives up its own reference.
 */
#include "platform/win32/win32_accessibility.h"

#include <oleauto.h>

#include <atomic>
#include <type_traits>

namespace platform::accessibility {
namespace {

/// The element a child id names; nullopt for CHILDID_SELF.
struct Child {
    // Tells a refused id from the window itself, since both leave index empty. Returning {}
    // therefore means the id was refused.
    bool valid = false;
    std::optional<std::size_t> index;
};

// Child ids start at 1 because 0 is CHILDID_SELF. With a count of 3, id 3 gives index 2, while id
// 4, a negative id or a variant that is not VT_I4 is refused.
Child childOf(const VARIANT& child, std::size_t count) {
    if (child.vt != VT_I4)
        return {};
    if (child.lVal == CHILDID_SELF)
        return {true, std::nullopt};
    // The test for less than 1 comes first, so the cast to an unsigned type only sees positive
    // ids.
    if (child.lVal < 1 || static_cast<std::size_t>(child.lVal) > count)
        return {};
    return {true, static_cast<std::size_t>(child.lVal - 1)};
}

LONG childId(std::size_t index) {
    return static_cast<LONG>(index + 1);
}

// Empty text gives S_FALSE and leaves *out untouched, so the caller must have set it to null
// already, as withElement does. Otherwise the reader receives a new BSTR that it has to free.
HRESULT string(const std::wstring& text, BSTR* out) {
    if (text.empty())
        return S_FALSE;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

void setChild(VARIANT* out, LONG id) {
    out->vt = VT_I4;
    out->lVal = id;
}

LONG roleOf(Role role) {
    switch (role) {
    case Role::Text:
        return ROLE_SYSTEM_STATICTEXT;
    case Role::Link:
        return ROLE_SYSTEM_LINK;
    case Role::Graphic:
        return ROLE_SYSTEM_GRAPHIC;
    case Role::ProgressBar:
        return ROLE_SYSTEM_PROGRESSBAR;
    }
    // Reached only by a value outside the enumeration, which is then read as plain text.
    return ROLE_SYSTEM_STATICTEXT;
}

// A link is reported as linked and all other roles as read-only; the invisible flag is added on
// top, so a hidden link carries both flags.
LONG stateOf(const Element& element) {
    LONG state = element.role == Role::Link ? STATE_SYSTEM_LINKED : STATE_SYSTEM_READONLY;
    if (!element.visible)
        state |= STATE_SYSTEM_INVISIBLE;
    return state;
}

} // namespace

/// The client area of one window, its controls as simple elements.
class ClientObject final : public IAccessible {
public:
    explicit ClientObject(Source& source) : source_(&source) {}

    // Called when the Source is about to go away. Methods that need the Source test the pointer
    // first, so a reader still holding the object gets an error instead of reaching a destroyed
    // window.
    void disconnect() { source_ = nullptr; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
            IsEqualIID(iid, iid_accessible)) {
            *out = static_cast<IAccessible*>(this);
            // The pointer handed out counts as a new reference, which the caller must release.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because the member may no longer be read once the object
        // has deleted itself.
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

    // IDispatch: readers call the interface directly; there is no type library.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        return E_NOTIMPL;
    }

    // IAccessible
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
        if (!parent)
            return E_POINTER;
        *parent = nullptr;
        if (!source_)
            return RPC_E_DISCONNECTED;
        // The parent of the client area is the system's own window object for the same HWND, not
        // the object of a parent window.
        return AccessibleObjectFromWindow(source_->accessibleWindow(), OBJID_WINDOW, IID_IDispatch,
                                          reinterpret_cast<void**>(parent));
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
        if (!count)
            return E_POINTER;
        // Elements marked as not visible are counted too, so that ids keep matching positions in
        // the Source's list.
        if (!source_)
            return RPC_E_DISCONNECTED;
        *count = static_cast<LONG>(source_->accessibleElements().size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!source_)
            return RPC_E_DISCONNECTED;
        const Child which = childOf(child, source_->accessibleElements().size());
        if (!which.valid)
            return E_INVALIDARG;
        if (!which.index) {
            *object = this;
            AddRef();
            return S_OK;
        }
        // A simple element: this object answers for it.
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        return withElement(child, name, [&](const Element* element) {
            return string(element ? element->name : source_->accessibleName(), name);
        });
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        return withElement(child, value, [&](const Element* element) -> HRESULT {
            if (!element || element->role != Role::ProgressBar)
                return DISP_E_MEMBERNOTFOUND;
            return string(element->value, value);
        });
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
        return withElement(child, description, [](const Element*) { return S_FALSE; });
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        return withElement(child, role, [&](const Element* element) {
            role->vt = VT_I4;
            role->lVal = element ? roleOf(element->role) : ROLE_SYSTEM_CLIENT;
            return S_OK;
        });
    }
    // An element's state comes from the Source's data alone, whereas the window's own state is
    // asked of the system at the time of the call.
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        return withElement(child, state, [&](const Element* element) {
            state->vt = VT_I4;
            if (element) {
                state->lVal = stateOf(*element);
                return S_OK;
            }
            const HWND window = source_->accessibleWindow();
            state->lVal = IsWindowVisible(window) ? 0 : STATE_SYSTEM_INVISIBLE;
            // GetFocus sees only the calling thread's input queue, so this works only on the
            // thread that owns the window.
            if (GetFocus() == window)
                state->lVal |= STATE_SYSTEM_FOCUSED;
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
        return withElement(child, help, [](const Element*) { return S_FALSE; });
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, LONG* topic) override {
        if (file)
            *file = nullptr;
        if (topic)
            *topic = 0;
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
        return withElement(child, shortcut, [](const Element*) { return S_FALSE; });
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
        if (!focus)
            return E_POINTER;
        // Set before the connection test, so that every later return, failures included, leaves a
        // valid empty variant.
        VariantInit(focus);
        if (!source_)
            return RPC_E_DISCONNECTED;
        // The controls take no keyboard focus; the window itself may have it.
        if (GetFocus() != source_->accessibleWindow())
            return S_FALSE;
        setChild(focus, CHILDID_SELF);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
        if (!selection)
            return E_POINTER;
        VariantInit(selection);
        return source_ ? S_FALSE : RPC_E_DISCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        return withElement(child, action, [&](const Element* element) -> HRESULT {
            if (!element || element->role != Role::Link)
                return DISP_E_MEMBERNOTFOUND;
            return string(L"Jump", action);
        });
    }
    HRESULT STDMETHODCALLTYPE accSelect(LONG, VARIANT) override {
        return source_ ? DISP_E_MEMBERNOTFOUND : RPC_E_DISCONNECTED;
    }
    // Repeats the checks of withElement by hand because there are four outputs to clear instead of
    // one.
    HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                                          VARIANT child) override {
        if (!left || !top || !width || !height)
            return E_POINTER;
        *left = *top = *width = *height = 0;
        if (!source_)
            return RPC_E_DISCONNECTED;
        // One copy of the list serves both the range check and the rectangle, so the index cannot
        // run past a list that changed in between.
        const std::vector<Element> elements = source_->accessibleElements();
        const Child which = childOf(child, elements.size());
        if (!which.valid)
            return E_INVALIDARG;
        const HWND window = source_->accessibleWindow();
        RECT area{};
        if (which.index)
            area = elements[*which.index].rect;
        else
            GetClientRect(window, &area);
        // Treats the rectangle as two points and moves both from client to screen coordinates.
        // With the client origin at (300, 200), a control at 10, 20, 110, 40 gives left 310, top
        // 220, width 100 and height 20.
        MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&area), 2);
        *left = area.left;
        *top = area.top;
        *width = area.right - area.left;
        *height = area.bottom - area.top;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
        if (!end)
            return E_POINTER;
        VariantInit(end);
        if (!source_)
            return RPC_E_DISCONNECTED;
        const std::size_t count = source_->accessibleElements().size();
        const Child from = childOf(start, count);
        if (!from.valid)
            return E_INVALIDARG;
        if (!from.index) {
            // Among the window's own siblings the system's window object knows the way.
            if (count == 0 || (direction != NAVDIR_FIRSTCHILD && direction != NAVDIR_LASTCHILD))
                return S_FALSE;
            // With three elements, first child gives id 1 and last child id 3. The empty list has
            // to be turned away above, as count - 1 would wrap round.
            setChild(end, direction == NAVDIR_FIRSTCHILD ? childId(0) : childId(count - 1));
            return S_OK;
        }
        const std::size_t at = *from.index;
        // Next and down both mean one step on in reading order. From id 3 of 3, at is 2 and 2 + 1
        // < 3 fails, so the call ends in S_FALSE; left and right end there too. Hidden elements
        // are not skipped.
        if ((direction == NAVDIR_NEXT || direction == NAVDIR_DOWN) && at + 1 < count) {
            setChild(end, childId(at + 1));
            return S_OK;
        }
        if ((direction == NAVDIR_PREVIOUS || direction == NAVDIR_UP) && at > 0) {
            setChild(end, childId(at - 1));
            return S_OK;
        }
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* hit) override {
        if (!hit)
            return E_POINTER;
        VariantInit(hit);
        if (!source_)
            return RPC_E_DISCONNECTED;
        const HWND window = source_->accessibleWindow();
        POINT point{x, y};
        // Readers pass screen coordinates, while the client rectangle and the Source's lookup both
        // use client pixels.
        ScreenToClient(window, &point);
        RECT client{};
        GetClientRect(window, &client);
        if (!PtInRect(&client, point))
            return S_FALSE;
        const std::optional<std::size_t> under = source_->accessibleElementAt(point);
        setChild(hit, under ? childId(*under) : CHILDID_SELF);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        if (!source_)
            return RPC_E_DISCONNECTED;
        const Child which = childOf(child, source_->accessibleElements().size());
        if (!which.valid)
            return E_INVALIDARG;
        // The window itself has no default action, and followLink returning false gives the reader
        // the same answer.
        if (!which.index || !source_->followLink(*which.index))
            return DISP_E_MEMBERNOTFOUND;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

private:
    // Private, so that the object can be destroyed only through Release.
    ~ClientObject() = default;

    /// Checks the output and the child id, then answers for the element (nullptr
    /// for the window's own client object).
    template <class Out, class Answer>
    HRESULT withElement(const VARIANT& child, Out* out, Answer answer) const {
        if (!out)
            return E_POINTER;
        if constexpr (std::is_same_v<Out, VARIANT>)
            VariantInit(out);
        else
            *out = nullptr;
        if (!source_)
            return RPC_E_DISCONNECTED;
        const std::vector<Element> elements = source_->accessibleElements();
        const Child which = childOf(child, elements.size());
        if (!which.valid)
            return E_INVALIDARG;
        // The pointer refers to the local list, so an answer may use it only during the call and
        // must not keep it.
        return answer(which.index ? &elements[*which.index] : nullptr);
    }

    // Not owned; null once disconnected.
    Source* source_;
    // Starts at 1 for the reference that Server holds and drops in its destructor.
    std::atomic<ULONG> references_{1};
};

Server::~Server() {
    if (!object_)
        return;
    // This goes first so that no later call can reach the Source. Server's own reference goes
    // last, as it keeps the object alive while COM cuts off the remote readers.
    object_->disconnect();
    // Readers in other processes hold proxies; they are told the object is gone.
    CoDisconnectObject(object_, 0);
    object_->Release();
}

std::optional<LRESULT> Server::answer(WPARAM wparam, LPARAM lparam) {
    // The cast keeps the low 32 bits, so the negative OBJID_CLIENT matches whether or not lparam
    // was sign-extended to 64 bits.
    if (static_cast<LONG>(lparam) != OBJID_CLIENT)
        return std::nullopt;
    // Kept for later requests, so readers of this window share one object.
    if (!object_)
        object_ = new ClientObject(source_);
    return LresultFromObject(iid_accessible, wparam, object_);
}

void Server::windowNameChanged() const {
    NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, source_.accessibleWindow(), OBJID_CLIENT, CHILDID_SELF);
}

void Server::nameChanged(std::size_t index) const {
    // The index must be the element's position in the Source's current list, since a reader uses
    // the id sent here to ask about it. Index 0 is sent as id 1.
    NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, source_.accessibleWindow(), OBJID_CLIENT,
                   childId(index));
}

void Server::valueChanged(std::size_t index) const {
    NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, source_.accessibleWindow(), OBJID_CLIENT,
                   childId(index));
}

void Server::visibilityChanged(std::size_t index, bool visible) const {
    NotifyWinEvent(visible ? EVENT_OBJECT_SHOW : EVENT_OBJECT_HIDE, source_.accessibleWindow(),
                   OBJID_CLIENT, childId(index));
}

} // namespace platform::accessibility
