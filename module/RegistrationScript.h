// The registration script: registry keys and values written as text, and its interpreter, which enters
// them in the registry (register mode) or takes them out again (unregister mode).
//
//   HKCR                                   a hive: HKCR or HKEY_CLASSES_ROOT, HKLM or HKEY_LOCAL_MACHINE
//   {
//       NoRemove CLSID                     NoRemove: kept at unregistration; its subkeys are still handled
//       {
//           ForceRemove 'A Key' = s 'x'    ForceRemove: removed with everything under it before it is written
//           {
//               val Name = s 'text'        a named string value
//           }
//       }
//   }
//
// A key name is a word of letters, digits and ". _ -", or any text in apostrophes (an apostrophe inside is
// written twice); "= s '...'" sets the key's default value. At unregistration every key that is not
// NoRemove is removed with everything under it. Keywords compare without regard to case.
#pragma once

#include "platform/com.h"

#include <string>
#include <string_view>

class RegistrationScript {
public:
    enum class Mode { Register, Unregister };

    // The script with every "%MODULE%" replaced by the module's path, its apostrophes doubled for the
    // script's quoting.
    static std::string Expand(std::string_view script, std::string_view modulePath);

    // The whole script is read before anything is touched: a script that does not read is E_UNEXPECTED and
    // changes nothing. Register: E_FAIL at the first key or value that cannot be written (what was written
    // before it stays). Unregister: every removal is tried; S_OK.
    static HRESULT Run(std::string_view script, Mode mode);
};
