#include "module/RegistrationScript.h"

#include "platform/Registry.h"

#include <cctype>
#include <optional>
#include <utility>
#include <vector>

namespace {

struct ScriptKey {
    std::string name;
    bool noRemove = false;
    bool forceRemove = false;
    std::optional<std::string> defaultValue;
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<ScriptKey> subKeys;
};

struct ScriptHive {
    platform::Hive hive;
    std::vector<ScriptKey> keys;
};

struct Token {
    enum class Kind { End, Open, Close, Equals, Word, Quoted } kind = Kind::End;
    std::string text;
};

bool IsWordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '_' || c == '-';
}

bool SameWord(const std::string& text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(word[i])))
            return false;
    return true;
}

class Reader {
public:
    explicit Reader(std::string_view script) : script_(script) {}

    bool ReadScript(std::vector<ScriptHive>& hives) {
        for (;;) {
            Token token;
            if (!Next(token)) return false;
            if (token.kind == Token::Kind::End) return true;
            ScriptHive hive{};
            if (token.kind != Token::Kind::Word || !HiveNamed(token.text, hive.hive) ||
                !Expect(Token::Kind::Open) || !ReadKeys(hive.keys, nullptr, 1))
                return false;
            hives.push_back(std::move(hive));
        }
    }

private:
    static bool HiveNamed(const std::string& name, platform::Hive& hive) {
        if (SameWord(name, "HKCR") || SameWord(name, "HKEY_CLASSES_ROOT")) {
            hive = platform::Hive::ClassesRoot;
            return true;
        }
        if (SameWord(name, "HKLM") || SameWord(name, "HKEY_LOCAL_MACHINE")) {
            hive = platform::Hive::LocalMachine;
            return true;
        }
        return false;
    }

    // A registration nests keys a few levels deep; a script nested deeper than this is refused rather than
    // read by a recursion with no end in sight.
    static constexpr int kMaxDepth = 64;

    // Keys (and, inside a key, its values) up to the closing brace.
    bool ReadKeys(std::vector<ScriptKey>& keys, ScriptKey* owner, int depth) {
        if (depth > kMaxDepth) return false;
        for (;;) {
            Token token;
            if (!Next(token)) return false;
            if (token.kind == Token::Kind::Close) return true;
            if (token.kind == Token::Kind::Word && SameWord(token.text, "val")) {
                if (owner == nullptr) return false;
                Token name;
                std::string value;
                if (!Next(name) || !IsName(name) || !Expect(Token::Kind::Equals) || !ReadStringValue(value))
                    return false;
                owner->values.emplace_back(name.text, value);
                continue;
            }
            ScriptKey key;
            while (token.kind == Token::Kind::Word &&
                   (SameWord(token.text, "NoRemove") || SameWord(token.text, "ForceRemove"))) {
                (SameWord(token.text, "NoRemove") ? key.noRemove : key.forceRemove) = true;
                if (!Next(token)) return false;
            }
            if (!IsName(token) || token.text.find('\\') != std::string::npos) return false;
            key.name = token.text;
            Token after;
            if (!Peek(after)) return false;
            if (after.kind == Token::Kind::Equals) {
                Next(after);
                std::string value;
                if (!ReadStringValue(value)) return false;
                key.defaultValue = value;
                if (!Peek(after)) return false;
            }
            if (after.kind == Token::Kind::Open) {
                Next(after);
                if (!ReadKeys(key.subKeys, &key, depth + 1)) return false;
            }
            keys.push_back(std::move(key));
        }
    }

    static bool IsName(const Token& token) {
        return (token.kind == Token::Kind::Word || token.kind == Token::Kind::Quoted) && !token.text.empty();
    }

    // s 'text': string values are the only kind the registration needs.
    bool ReadStringValue(std::string& value) {
        Token type;
        Token text;
        if (!Next(type) || type.kind != Token::Kind::Word || !SameWord(type.text, "s") || !Next(text) ||
            text.kind != Token::Kind::Quoted)
            return false;
        value = std::move(text.text);
        return true;
    }

    bool Expect(Token::Kind kind) {
        Token token;
        return Next(token) && token.kind == kind;
    }

    bool Peek(Token& token) {
        const std::size_t at = at_;
        const bool read = Next(token);
        at_ = at;
        return read;
    }

    bool Next(Token& token) {
        while (at_ < script_.size() && std::isspace(static_cast<unsigned char>(script_[at_])) != 0)
            ++at_;
        token = Token{};
        if (at_ == script_.size()) return true;
        const char c = script_[at_];
        if (c == '{' || c == '}' || c == '=') {
            token.kind = c == '{' ? Token::Kind::Open : c == '}' ? Token::Kind::Close : Token::Kind::Equals;
            ++at_;
            return true;
        }
        if (c == '\'') {
            token.kind = Token::Kind::Quoted;
            for (++at_; at_ < script_.size(); ++at_) {
                if (script_[at_] != '\'') {
                    token.text.push_back(script_[at_]);
                } else if (at_ + 1 < script_.size() && script_[at_ + 1] == '\'') {
                    token.text.push_back('\'');
                    ++at_;
                } else {
                    ++at_;
                    return true;
                }
            }
            return false; // no closing apostrophe
        }
        if (!IsWordCharacter(c)) return false;
        token.kind = Token::Kind::Word;
        while (at_ < script_.size() && IsWordCharacter(script_[at_]))
            token.text.push_back(script_[at_++]);
        return true;
    }

    std::string_view script_;
    std::size_t at_ = 0;
};

std::string Join(const std::string& parent, const std::string& name) {
    return parent.empty() ? name : parent + "\\" + name;
}

bool RegisterKey(platform::Hive hive, const std::string& parent, const ScriptKey& key) {
    const std::string path = Join(parent, key.name);
    if (key.forceRemove) platform::RegistryKey::DeleteTree(hive, path);
    platform::RegistryKey written;
    if (!written.Create(hive, path)) return false;
    if (key.defaultValue && !written.WriteString("", *key.defaultValue)) return false;
    for (const auto& [name, value] : key.values)
        if (!written.WriteString(name, value)) return false;
    written.Close();
    for (const ScriptKey& subKey : key.subKeys)
        if (!RegisterKey(hive, path, subKey)) return false;
    return true;
}

void UnregisterKey(platform::Hive hive, const std::string& parent, const ScriptKey& key) {
    const std::string path = Join(parent, key.name);
    if (!key.noRemove) {
        platform::RegistryKey::DeleteTree(hive, path); // a key already gone is no failure
        return;
    }
    platform::RegistryKey kept;
    if (!key.values.empty() && kept.Open(hive, path, true))
        for (const auto& value : key.values)
            kept.DeleteValue(value.first);
    for (const ScriptKey& subKey : key.subKeys)
        UnregisterKey(hive, path, subKey);
}

} // namespace

std::string RegistrationScript::Expand(std::string_view script, std::string_view modulePath) {
    constexpr std::string_view kPlaceholder = "%MODULE%";
    std::string quotedPath;
    for (const char c : modulePath) {
        quotedPath.push_back(c);
        if (c == '\'') quotedPath.push_back('\'');
    }
    std::string expanded;
    std::size_t at = 0;
    for (std::size_t found; (found = script.find(kPlaceholder, at)) != std::string_view::npos;
         at = found + kPlaceholder.size()) {
        expanded.append(script.substr(at, found - at));
        expanded.append(quotedPath);
    }
    expanded.append(script.substr(at));
    return expanded;
}

HRESULT RegistrationScript::Run(std::string_view script, Mode mode) {
    try {
        std::vector<ScriptHive> hives;
        if (!Reader(script).ReadScript(hives)) return E_UNEXPECTED;
        for (const ScriptHive& hive : hives) {
            for (const ScriptKey& key : hive.keys) {
                if (mode == Mode::Unregister)
                    UnregisterKey(hive.hive, "", key);
                else if (!RegisterKey(hive.hive, "", key))
                    return E_FAIL;
            }
        }
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
