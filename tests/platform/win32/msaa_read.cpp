/*
 * Copies what an accessible object answers into plain values that need no COM clean-up.
 * readChildren counts the children and has readElement query each by id, while take turns every
 * returned string into an owned copy.
 */
#include "platform/win32/msaa_read.h"

#include <oleauto.h>

namespace msaa {

VARIANT child(LONG id) {
    VARIANT variant;
    VariantInit(&variant);
    variant.vt = VT_I4;
    variant.lVal = id;
    return variant;
}

std::wstring take(BSTR text) {
    std::wstring out = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
    SysFreeString(text);
    return out;
}

Element readElement(IAccessible& object, LONG id) {
    Element element;
    element.id = id;
    VARIANT role;
    VariantInit(&role);
    // MSAA also allows a role given as a string; that leaves the role at 0.
    if (SUCCEEDED(object.get_accRole(child(id), &role)) && role.vt == VT_I4)
        element.role = role.lVal;
    VARIANT state;
    VariantInit(&state);
    if (SUCCEEDED(object.get_accState(child(id), &state)) && state.vt == VT_I4)
        element.invisible = (state.lVal & STATE_SYSTEM_INVISIBLE) != 0;
    BSTR text = nullptr;
    object.get_accName(child(id), &text);
    element.name = take(text);
    // The old string is already freed, so a failing call must not leave its pointer here to be
    // freed twice.
    text = nullptr;
    object.get_accValue(child(id), &text);
    element.value = take(text);
    return element;
}

std::vector<Element> readChildren(IAccessible& object) {
    LONG count = 0;
    if (FAILED(object.get_accChildCount(&count)))
        return {};
    std::vector<Element> children;
    for (LONG id = 1; id <= count; ++id)
        children.push_back(readElement(object, id));
    return children;
}

} // namespace msaa
