/*
 * Writes, reads, removes and restores one password in the credential store, and turns failures
 * into VaultError. open builds the target name and checks the limits; operations check them again
 * before they reach the store. Callers see passwords as UTF-8 while the store holds UTF-16 bytes,
 * so write_password and fetch_password mirror each other. snapshot and restore skip that
 * conversion and carry the stored bytes as they are, so even data that is no password can be put
 * back.
 */
#include <cstddef>
#include <string>

#include "identity/credential_key.h"
#include "text/utf.h"
#include "vault/vault.h"

namespace norvex::vault {
namespace {

// The limits of current Windows on a generic credential, not of whatever
// headers built us (some still give the blob its old, smaller limit).
constexpr std::size_t kMaxUserNameBytes = 513;
constexpr std::size_t kMaxTargetNameBytes = 32767;  // of a generic credential's target name
constexpr std::size_t kMaxStringBytes = 256;        // of the comment and the target alias
// In bytes, so it allows 1280 UTF-16 units, and fewer characters when some need surrogate pairs.
constexpr std::size_t kMaxBlobBytes = 2560;

constexpr std::string_view kTargetAlias = "";

// The attribute limits of every operation, in the order the user hears of them.
VaultResult<void> check_limits(std::string_view username, std::string_view target) {
    // NULs are looked for before lengths, so a name with both problems reports the NUL. With a NUL
    // in both names, the error is about the user.
    constexpr char kNul = '\0';
    if (username.find(kNul) != std::string_view::npos) return std::unexpected(VaultError::nul_character("user"));
    if (target.find(kNul) != std::string_view::npos) return std::unexpected(VaultError::nul_character("target"));
    auto too_long = [](const char* name, std::size_t limit) {
        return std::unexpected(VaultError::attribute_too_long(name, static_cast<std::uint32_t>(limit)));
    };
    // A size equal to the limit passes: 513 bytes are accepted, 514 refused.
    if (username.size() > kMaxUserNameBytes) return too_long("user", kMaxUserNameBytes);
    if (target.size() > kMaxTargetNameBytes) return too_long("target", kMaxTargetNameBytes);
    if (kTargetAlias.size() > kMaxStringBytes) return too_long("target alias", kMaxStringBytes);
    if (kComment.size() > kMaxStringBytes) return too_long("comment", kMaxStringBytes);
    return {};
}

}  // namespace

// kind_ is already NotFound by default. The system kind must be set as well, or the conversion to
// Error would yield Message.
VaultError VaultError::not_found() {
    VaultError e;
    e.system_kind_ = ErrorKind::NotFound;
    return e;
}

// Keeps the system's kind and code beside the coarser vault kind, so nothing is lost in the
// conversion to Error: AccessDenied becomes StoreFailure here, yet converts back to AccessDenied
// with its code.
VaultError VaultError::from_system(const Error& error) {
    VaultError e;
    e.system_kind_ = error.kind;
    e.code_ = error.code;
    e.system_text_ = error.text;
    if (error.is(ErrorKind::NotFound)) e.kind_ = Kind::NotFound;
    else if (error.is(ErrorKind::NoLogonSession) || error.is(ErrorKind::SystemComponentMissing))
        e.kind_ = Kind::StoreUnavailable;
    else e.kind_ = Kind::StoreFailure;
    return e;
}

// Here and in the two factories below, system_kind_ and code_ keep their defaults: no system call
// failed, so the Error made from them is a Message with code 0.
VaultError VaultError::bad_data() {
    VaultError e;
    e.kind_ = Kind::BadData;
    return e;
}

VaultError VaultError::attribute_too_long(std::string attribute, std::uint32_t limit) {
    VaultError e;
    e.kind_ = Kind::AttributeTooLong;
    e.attribute_ = std::move(attribute);
    e.limit_ = limit;
    return e;
}

VaultError VaultError::nul_character(std::string attribute) {
    VaultError e;
    e.kind_ = Kind::NulCharacter;
    e.attribute_ = std::move(attribute);
    return e;
}

std::string VaultError::text() const {
    switch (kind_) {
        case Kind::NotFound: return "No matching entry found in secure storage";
        // The system's own message, with its code: what the user can look up.
        case Kind::StoreUnavailable: return "Windows Credential Manager could not be asked: " + system_text_;
        case Kind::StoreFailure: return "Windows Credential Manager failed: " + system_text_;
        case Kind::BadData: return "Data is not UTF-8 encoded";
        case Kind::AttributeTooLong:
            return "Attribute '" + attribute_ + "' is longer than platform limit of " + std::to_string(limit_) +
                   " chars";
        case Kind::NulCharacter: return "Attribute '" + attribute_ + "' contains a NUL character";
    }
    return {};
}

VaultResult<VaultCredential> VaultCredential::open(platform::Credentials& credentials, std::string_view service_name,
                                                   std::string_view username) {
    // The combined name is checked, not just its parts: a service name and a user name that fit
    // alone may be too long together.
    std::string target = identity::make_target_name(service_name, username);
    RETURN_IF_ERROR(check_limits(username, target));
    return VaultCredential(credentials, std::string(username), std::move(target));
}

VaultResult<void> VaultCredential::write_password(std::string_view password) {
    if (auto ok = check_limits(username_, target_); !ok) return ok;
    // The password arrives as UTF-8 from the command line or the console, so it
    // is valid; should it not be, nothing is written.
    SecretU16 utf16;
    if (!text::utf8_to_utf16(password, utf16)) return std::unexpected(VaultError::bad_data());
    // Each unit takes two bytes: 1280 units make 2560 bytes and pass, 1281 make 2562 and are
    // refused before the store is touched.
    if (utf16.size() * 2 > kMaxBlobBytes)
        return std::unexpected(VaultError::attribute_too_long("password encoded as UTF-16", kMaxBlobBytes));

    SecretBytes blob;
    // With the final size reserved, the loop fills one block and leaves no partial copies of the
    // password behind to be zeroed.
    blob.reserve(utf16.size() * 2);
    for (char16_t unit : utf16.view()) {
        // Low byte first, whatever the host's byte order: U+20AC is stored as AC 20, the order
        // fetch_password expects.
        blob.push_back(static_cast<unsigned char>(unit & 0xFF));
        blob.push_back(static_cast<unsigned char>(unit >> 8));
    }
    platform::CredentialWrite record{target_, username_, kComment, blob};
    if (auto written = credentials_->write(record); !written)
        return std::unexpected(VaultError::from_system(written.error()));
    return {};
}

VaultResult<SecretString> VaultCredential::fetch_password() {
    RETURN_IF_ERROR(check_limits(username_, target_));
    auto read = credentials_->read(target_);
    if (!read) return std::unexpected(VaultError::from_system(read.error()));
    const SecretBytes& blob = *read;
    // The loop below takes bytes in pairs; with an odd length, blob[i + 1] would run past the end
    // on the last pass.
    if (blob.size() % 2 != 0) return std::unexpected(VaultError::bad_data());

    SecretU16 utf16;
    utf16.str().reserve(blob.size() / 2);
    for (std::size_t i = 0; i < blob.size(); i += 2) {
        const auto unit = static_cast<char16_t>(blob[i] | (blob[i + 1] << 8));
        // A NUL would end the password where the network layer reads it: what
        // reached the server would be a shorter, wrong password.
        if (unit == 0) return std::unexpected(VaultError::bad_data());
        utf16.str().push_back(unit);
    }
    SecretString password;
    // Units that are not valid UTF-16, such as an unpaired surrogate, are refused here.
    if (!text::utf16_to_utf8(utf16.view(), password)) return std::unexpected(VaultError::bad_data());
    return password;
}

VaultResult<void> VaultCredential::remove() {
    if (auto ok = check_limits(username_, target_); !ok) return ok;
    // A NotFound from the store is passed on as an error here, while restore takes the same answer
    // as success.
    if (auto removed = credentials_->remove(target_); !removed)
        return std::unexpected(VaultError::from_system(removed.error()));
    return {};
}

// Decodes the whole password, so false also covers unreadable data and a store that could not be
// asked.
bool VaultCredential::exists() { return fetch_password().has_value(); }

VaultResult<std::optional<platform::CredentialRecord>> VaultCredential::snapshot() {
    RETURN_IF_ERROR(check_limits(username_, target_));
    auto record = credentials_->read_record(target_);
    if (record) return std::optional<platform::CredentialRecord>(std::move(*record));
    // Absence is a state worth remembering: the empty optional later tells restore to delete.
    // Other failures must stay errors, or restore could delete a credential that was there all
    // along.
    if (record.error().is(ErrorKind::NotFound)) return std::optional<platform::CredentialRecord>();
    return std::unexpected(VaultError::from_system(record.error()));
}

VaultResult<void> VaultCredential::restore(const std::optional<platform::CredentialRecord>& before) {
    RETURN_IF_ERROR(check_limits(username_, target_));
    if (!before) {
        // Nothing was stored at the snapshot, so whatever was written since is removed. If it is
        // already gone, the wanted state is reached.
        auto removed = credentials_->remove(target_);
        if (!removed && !removed.error().is(ErrorKind::NotFound))
            return std::unexpected(VaultError::from_system(removed.error()));
        return {};
    }
    // Written back whole: user name, comment and password as they were.
    platform::CredentialWrite record{target_, before->user_name, before->comment, before->blob};
    if (auto written = credentials_->write(record); !written)
        return std::unexpected(VaultError::from_system(written.error()));
    return {};
}

}  // namespace norvex::vault
