// The registry on Linux: one text file in the form of registry exports (RegistryText), read and replaced
// as RegistryStore describes. Every call here works on the text of one read of the file, or on the
// thread's open transaction, and throws nothing.
//
// Class creation reads the file through ReadTrustedString (RegistryFile.cpp), which checks the owner and
// mode of the file it opened before it believes a module path written there.
#include "platform/Registry.h"

#include "platform/posix/RegistryStore.h"

namespace platform {

namespace {

using detail::ChangeRegistry;
using detail::HeldOnThisThread;
using detail::LoadRegistryForReading;
using detail::RegistryText;

std::string JoinPath(const std::string& parent, const std::string& child) {
    if (parent.empty()) return child;
    if (child.empty()) return parent;
    return parent + "\\" + child;
}

template <typename Action>
auto NothingThrown(Action action, decltype(action()) fallback) noexcept -> decltype(action()) {
    try {
        return action();
    } catch (...) {
        return fallback;
    }
}

} // namespace

bool RegistryKey::Open(Hive hive, const std::string& path, bool writable) {
    return NothingThrown(
        [&] {
            Close();
            if (!RegistryText::ValidKeyPath(path) || !LoadRegistryForReading()->KeyExists(hive, path))
                return false;
            hive_ = hive;
            path_ = path;
            open_ = true;
            writable_ = writable;
            return true;
        },
        false);
}

bool RegistryKey::Open(const RegistryKey& parent, const std::string& subPath, bool writable) {
    if (!parent.open_) return false;
    return NothingThrown([&] { return Open(parent.hive_, JoinPath(parent.path_, subPath), writable); },
                         false);
}

bool RegistryKey::Create(Hive hive, const std::string& path) {
    return NothingThrown(
        [&] {
            Close();
            if (!RegistryText::ValidKeyPath(path)) return false;
            if (!ChangeRegistry([&](RegistryText& text) { return text.CreateKey(hive, path); })) return false;
            hive_ = hive;
            path_ = path;
            open_ = true;
            writable_ = true;
            return true;
        },
        false);
}

void RegistryKey::Close() {
    open_ = false;
    writable_ = false;
    path_.clear();
}

bool RegistryKey::ReadString(const std::string& name, std::string& value, std::size_t bufferBytes) const {
    if (!open_) return false;
    return NothingThrown(
        [&] { return LoadRegistryForReading()->ReadString(hive_, path_, name, value, bufferBytes); }, false);
}

bool RegistryKey::WriteString(const std::string& name, const std::string& value) {
    // Refused before the file is locked: no text can hold it.
    if (!open_ || !writable_ || RegistryText::HasLineBreakOrZero(name) ||
        RegistryText::HasLineBreakOrZero(value))
        return false;
    return NothingThrown(
        [&] {
            return ChangeRegistry(
                [&](RegistryText& text) { return text.WriteString(hive_, path_, name, value); });
        },
        false);
}

bool RegistryKey::DeleteValue(const std::string& name) {
    if (!open_ || !writable_) return false;
    return NothingThrown(
        [&] {
            return ChangeRegistry([&](RegistryText& text) { return text.DeleteValue(hive_, path_, name); });
        },
        false);
}

std::vector<std::string> RegistryKey::SubKeyNames() const {
    if (!open_) return {};
    return NothingThrown([&] { return LoadRegistryForReading()->SubKeyNames(hive_, path_); },
                         std::vector<std::string>());
}

std::vector<std::string> RegistryKey::ValueNames() const {
    if (!open_) return {};
    return NothingThrown([&] { return LoadRegistryForReading()->ValueNames(hive_, path_); },
                         std::vector<std::string>());
}

bool RegistryKey::DeleteTree(Hive hive, const std::string& path) {
    // The hive's own key is never removed.
    if (path.empty() || !RegistryText::ValidKeyPath(path)) return false;
    return NothingThrown(
        [&] { return ChangeRegistry([&](RegistryText& text) { return text.DeleteTree(hive, path); }); },
        false);
}

struct RegistryTransaction::State : detail::HeldRegistry {};

RegistryTransaction::RegistryTransaction() {
    if (HeldOnThisThread() != nullptr) return; // joins the one already open
    try {
        auto state = std::make_unique<State>();
        detail::HoldRegistry(*state);
        state_ = std::move(state);
        detail::SetHeldOnThisThread(state_.get());
    } catch (...) {
        state_.reset(); // out of memory: the thread's changes are written one by one, and Commit fails
    }
}

RegistryTransaction::~RegistryTransaction() {
    if (state_ != nullptr && HeldOnThisThread() == state_.get()) detail::SetHeldOnThisThread(nullptr);
}

bool RegistryTransaction::Commit() {
    if (state_ == nullptr) {
        const detail::HeldRegistry* held = HeldOnThisThread();
        return held != nullptr && held->usable;
    }
    const bool done = NothingThrown([&] { return detail::WriteHeldRegistry(*state_); }, false);
    if (HeldOnThisThread() == state_.get()) detail::SetHeldOnThisThread(nullptr);
    state_.reset();
    return done;
}

} // namespace platform
