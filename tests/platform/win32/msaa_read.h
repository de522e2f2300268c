// What a screen reader reads of an accessible object over MSAA: each child's
// role, name, value and visibility, in the order the object gives them. Used
// by the in-process accessibility tests and by the reader in a process of its
// own (msaa_reader.cpp) alike.
#pragma once

#include <windows.h>

#include <oleacc.h>

#include <string>
#include <vector>

namespace msaa {

/// A child id as MSAA's calls take it (CHILDID_SELF for the object itself).
VARIANT child(LONG id);
/// The text of `text`, which is freed; empty for none.
std::wstring take(BSTR text);

struct Element {
    LONG id = 0;
    LONG role = 0; ///< 0 when the object gives none
    std::wstring name;
    std::wstring value;
    bool invisible = false;
};

/// The child `id` of `object`; what a call does not answer stays empty.
Element readElement(IAccessible& object, LONG id);
/// Every child in order, or none when the object is gone.
std::vector<Element> readChildren(IAccessible& object);

} // namespace msaa
