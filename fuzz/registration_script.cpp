// Runs arbitrary text as a registration script, with its module path put in, against a registry file that
// starts each run with a few keys of its own: registration, then unregistration twice. What must hold: a
// script that does not read is refused in both modes and leaves the file as it was, byte for byte; one that
// reads unregisters without failure, and a second unregistration changes nothing; a script that registered
// once registers again; and a module path is put in with its apostrophes doubled.
#include "fuzz/support/ScratchRegistry.h"
#include "module/RegistrationScript.h"
#include "platform/Registry.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

constexpr std::string_view kModulePath = "/opt/it's here/libqvtdevice.so";
constexpr std::string_view kQuotedModulePath = "/opt/it''s here/libqvtdevice.so";
constexpr std::string_view kPlaceholder = "%MODULE%";

// What the file holds before each run: a class of someone else's, a shared parent, a value of another kind.
constexpr std::string_view kStartingRegistry =
    "REGEDIT4\n"
    "\n"
    "[HKEY_CLASSES_ROOT\\CLSID]\n"
    "\n"
    "[HKEY_CLASSES_ROOT\\CLSID\\{00000000-1111-2222-3333-444444444444}]\n"
    "@=\"Another Class\"\n"
    "\n"
    "[HKEY_CLASSES_ROOT\\Other.Class.1]\n"
    "@=\"Other\"\n"
    "\"Flags\"=dword:00000001\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software]\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\TavoApps\\Gantrydesk1]\n"
    "\"Kept\"=\"yes\"\n";

std::string& RegistryPath() {
    return fuzzsupport::ScratchRegistryPath();
}

std::string FileBytes() {
    std::ifstream in(RegistryPath(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool Reset() {
    std::FILE* file = std::fopen(RegistryPath().c_str(), "wb");
    if (file == nullptr) return false;
    const bool written =
        std::fwrite(kStartingRegistry.data(), 1, kStartingRegistry.size(), file) == kStartingRegistry.size();
    return std::fclose(file) == 0 && written;
}

std::size_t Count(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != text.npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

HRESULT Run(const std::string& script, RegistrationScript::Mode mode) {
    const HRESULT result = RegistrationScript::Run(script, mode);
    Check(result == S_OK || result == E_FAIL || result == E_UNEXPECTED);
    if (mode == RegistrationScript::Mode::Unregister) Check(result != E_FAIL);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::UseScratchRegistry("script");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string script = RegistrationScript::Expand(text, kModulePath);
    // Each placeholder became the quoted path; the path itself has none of its own.
    Check(Count(script, kPlaceholder) == 0);
    Check(script.size() ==
          text.size() + Count(text, kPlaceholder) * (kQuotedModulePath.size() - kPlaceholder.size()));
    if (Count(text, kPlaceholder) == 0) Check(script == text);

    if (!Reset()) return 0;
    const HRESULT registered = Run(script, RegistrationScript::Mode::Register);
    if (registered == E_UNEXPECTED) {
        Check(FileBytes() == kStartingRegistry);
        Check(Run(script, RegistrationScript::Mode::Unregister) == E_UNEXPECTED);
        Check(FileBytes() == kStartingRegistry);
        return 0;
    }
    Check(Run(script, RegistrationScript::Mode::Unregister) == S_OK);
    const std::string unregistered = FileBytes();
    Check(Run(script, RegistrationScript::Mode::Unregister) == S_OK);
    Check(FileBytes() == unregistered);

    if (registered == S_OK) {
        // Within one transaction, as the module registers itself.
        platform::RegistryTransaction transaction;
        Check(Run(script, RegistrationScript::Mode::Register) == S_OK);
        Check(transaction.Commit());
    }
    return 0;
}
