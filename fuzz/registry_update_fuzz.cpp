// Fuzzes the registry's updates as store, delete and cleanup make them, on an in-memory file
// system: a fuzzed registry file, then a fuzzed list of operations, some of
// them with a failing existence check, read or write. Each operation is checked against a plain list
// model: no record is lost that the operation did not mean to drop, a failed
// or empty update leaves the file as it was, what is written always parses
// back, and a file that was not a registry document is never overwritten
// without a kept copy holding its bytes.
//
// Input: a header byte (bit 0: the file exists; bits 1-2: operations - 1),
// four bytes of clock (signed seconds since 1970, big-endian), two bytes of
// file length (big-endian), the file's bytes, then the operations. An operation
// is a byte (bits 0-1: add, remove, prune, add; bit 2: the write fails; bit 3: the
// prune's test fails at one record; bit 4: the existence check fails; bit 5:
// the read fails) and its fields: for add and remove a
// string per field (a length byte and the bytes, or a byte with the high bit
// set to reuse a field of a record of the file), for prune a byte of keep/drop
// verdicts and the index of the record whose test fails.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_system.h"
#include "registry/command_updates.h"
#include "registry/registry.h"
#include "text/unicode.h"
#include "text/utf.h"
#include "fuzz_check.h"

using namespace norvex;
using registry::CredentialEntry;

namespace {

const std::string kPath = fakes::FakeSystem::registry_path;

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::string bytes(std::size_t n) {
        n = std::min(n, size_ - pos_);
        std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return s;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

struct Operation {
    enum Kind { Add, Remove, Prune } kind = Add;
    bool write_fails = false, test_fails = false, exists_fails = false, read_fails = false;
    std::string user, path, service;
    std::uint8_t verdicts = 0, failing = 0;
};

// A field value: new bytes, or a field of a record of the file, so that
// updates meet the records they replace or remove.
template <class Member>
std::string field(Input& in, const std::vector<CredentialEntry>& records, Member member) {
    const std::uint8_t b = in.byte();
    if (!(b & 0x80)) return in.bytes(b);
    return records.empty() ? std::string() : std::string(member(records[(b & 0x7F) % records.size()]));
}

Operation operation(Input& in, const std::vector<CredentialEntry>& records) {
    const std::uint8_t b = in.byte();
    Operation op;
    op.kind = static_cast<Operation::Kind>((b & 3) % 3);
    op.write_fails = b & 4;
    op.test_fails = b & 8;
    op.exists_fails = b & 16;
    op.read_fails = b & 32;
    if (op.kind == Operation::Prune) {
        op.verdicts = in.byte();
        op.failing = in.byte();
        return op;
    }
    op.user = field(in, records, [](const CredentialEntry& e) { return e.key.username(); });
    op.path = field(in, records, [](const CredentialEntry& e) { return e.key.remote_path(); });
    if (op.kind == Operation::Add) op.service = field(in, records, [](const CredentialEntry& e) { return e.service_name; });
    return op;
}

// Every file but the lock files, which the updates create and leave.
std::map<std::string, std::string> files_of(const fakes::FakeSystem& f) {
    std::map<std::string, std::string> out;
    for (const auto& [path, bytes] : f.files.files)
        if (!path.ends_with(".lock")) out.emplace(path, bytes);
    return out;
}

// The registry file's records; the file must parse and be written back unchanged.
std::vector<CredentialEntry> written_records(const fakes::FakeSystem& f) {
    const std::string& text = f.files.files.at(kPath);
    auto parsed = registry::parse_registry_text(text);
    require(parsed.status == registry::TextStatus::Ok);
    require(registry::write_registry_text(parsed.entries) == text);
    return parsed.entries;
}

bool is_kept_copy(const std::string& path) { return path.starts_with(kPath + ".invalid-"); }

// A pair is named without regard to case, as Windows compares user names and paths.
bool same_share(const CredentialEntry& e, const Operation& op) {
    return text::equal_ignore_case(e.key.username(), op.user) && text::equal_ignore_case(e.key.remote_path(), op.path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    const std::uint8_t header = in.byte();
    const bool present = header & 1;
    const int operations = ((header >> 1) & 3) + 1;
    std::uint32_t clock = 0;
    for (int i = 0; i < 4; ++i) clock = clock << 8 | in.byte();
    std::size_t length = in.byte();
    length = length << 8 | in.byte();
    const std::string original = in.bytes(length);

    const auto parsed = registry::parse_registry_text(original);
    const bool invalid_utf8 = present && parsed.status == registry::TextStatus::InvalidUtf8;
    bool invalid_document = present && parsed.status == registry::TextStatus::InvalidDocument;
    std::vector<CredentialEntry> model = present ? parsed.entries : std::vector<CredentialEntry>{};
    std::vector<Operation> ops;
    for (int i = 0; i < operations; ++i) ops.push_back(operation(in, model));
    // The program's own texts are valid UTF-8 by construction (the command line
    // refuses anything else): the writer may assume it.
    for (const auto& op : ops)
        if (!text::is_valid_utf8(op.user) || !text::is_valid_utf8(op.path) || !text::is_valid_utf8(op.service)) return 0;

    fakes::FakeSystem f;
    f.clock.current = std::chrono::system_clock::time_point{std::chrono::seconds(static_cast<std::int32_t>(clock))};
    if (present) f.files.files[kPath] = original;

    const Error denied{"Access is denied. (os error 5)", ErrorKind::AccessDenied, 5};
    for (const auto& op : ops) {
        auto inject = [&](std::map<std::string, Error>& errors, bool fails) {
            if (fails) errors.insert_or_assign(kPath, denied);
            else errors.erase(kPath);
        };
        inject(f.files.write_errors, op.write_fails);
        inject(f.files.exists_errors, op.exists_fails);
        inject(f.files.read_errors, op.read_fails);
        const auto before = files_of(f);

        // A file that cannot be looked at or read, or that is not text, is never
        // touched, whatever the operation.
        if (invalid_utf8 || op.exists_fails || (op.read_fails && f.files.files.contains(kPath))) {
            bool ok = op.kind == Operation::Add    ? bool(registry::testing::store_update(f.sys, op.user, op.path, op.service))
                      : op.kind == Operation::Remove ? bool(registry::remove_registry_entry(f.sys, {op.user, op.path}))
                                                     : bool(registry::testing::cleanup_update(f.sys, [](const auto&) {
                                                           return Result<bool>(false);
                                                       }));
            require(!ok && files_of(f) == before);
            continue;
        }

        switch (op.kind) {
            case Operation::Add: {
                auto result = registry::testing::store_update(f.sys, op.user, op.path, op.service);
                if (!result) {
                    require(op.write_fails);
                    if (invalid_document) {
                        // The invalid file went to its copy before the write failed.
                        require(!f.files.files.contains(kPath));
                        bool kept = false;
                        for (const auto& [path, bytes] : f.files.files) kept |= is_kept_copy(path) && bytes == original;
                        require(kept);
                        invalid_document = false;
                    } else {
                        require(files_of(f) == before);
                    }
                    break;
                }
                require(!op.write_fails);
                std::erase_if(model, [&](const CredentialEntry& e) { return same_share(e, op); });
                model.push_back({{op.user, op.path}, op.service, registry::format_stored_date(f.clock.current)});
                require(written_records(f) == model);
                require(result->kept_invalid_copy.has_value() == invalid_document);
                if (invalid_document) {
                    require(is_kept_copy(*result->kept_invalid_copy));
                    require(f.files.files.at(*result->kept_invalid_copy) == original);
                    invalid_document = false;
                }
                break;
            }
            case Operation::Remove: {
                auto result = registry::remove_registry_entry(f.sys, {op.user, op.path});
                const bool matches = std::any_of(model.begin(), model.end(), [&](const auto& e) { return same_share(e, op); });
                if (!matches || !result) {
                    require(matches ? op.write_fails : bool(result));
                    require(files_of(f) == before);
                    break;
                }
                require(!op.write_fails && !result->kept_invalid_copy);
                std::erase_if(model, [&](const CredentialEntry& e) { return same_share(e, op); });
                require(written_records(f) == model);
                break;
            }
            case Operation::Prune: {
                std::size_t asked = 0;
                auto result = registry::testing::cleanup_update(f.sys, [&](const CredentialEntry& e) -> Result<bool> {
                    // Each record is asked about once, in file order.
                    require(asked < model.size() && e == model[asked]);
                    const std::size_t index = asked++;
                    if (op.test_fails && index == op.failing % model.size()) return fail("no answer");
                    return bool(op.verdicts >> (index % 8) & 1);
                });
                std::vector<CredentialEntry> kept;
                for (std::size_t i = 0; i < model.size(); ++i)
                    if (op.verdicts >> (i % 8) & 1) kept.push_back(model[i]);
                const std::size_t dropped = model.size() - kept.size();
                const bool test_failed = op.test_fails && !model.empty();
                if (!result || dropped == 0 || test_failed) {
                    require(bool(result) == !(test_failed || (op.write_fails && dropped)));
                    if (result) require(result->dropped == 0);
                    require(files_of(f) == before);
                    break;
                }
                require(result->dropped == dropped);
                model = kept;
                require(written_records(f) == model);
                break;
            }
        }
        // Nothing but the registry, its lock and kept copies is ever written.
        for (const auto& [path, bytes] : f.files.files)
            require(path == kPath || path == kPath + ".lock" || is_kept_copy(path));
    }
    return 0;
}
