#include <gtest/gtest.h>

#include <string>

#include "text/utf.h"
#include "identity/credential_key.h"

namespace norvex::identity {
namespace {

std::size_t chars(const std::string& s) { return text::utf8_to_utf32(s)->size(); }

struct NameCase {
    const char* path;
    const char* user;
    const char* service;
};

TEST(ServiceName, SanitisesPathAndUser) {
    const NameCase cases[] = {
        {R"(\\fileserver\projects)", R"(CORP\jdoe)", "Norvex___fileserver_projects_CORP_jdoe"},
        {R"(\\fs01\Finance Reports\2024)", "j.doe", "Norvex___fs01_Finance_Reports_2024_j_doe"},
        {R"(\\srv\Bücher)", "jürgen", "Norvex___srv_Bücher_jürgen"},
        {R"(\\nas\archive\projects\engineering\drawings\current)", R"(CORP\designer)",
         "Norvex___nas_archive_projects_engineering_drawings_current_CORP_designe"},
        {R"(\\server\share)", R"(domain\user)", "Norvex___server_share_domain_user"},
        {R"(\\SRV\Share)", "JDoe", "Norvex___SRV_Share_JDoe"},          // case kept
        {R"(\\srv\a_b)", "x_y", "Norvex___srv_a_b_x_y"},                // underscores stay
        {R"(\\srv\€ 😀)", "é", "Norvex___srv_____é"},                    // one "_" per replaced character
        {R"(\\srv\Ω中٣Ⅳ²)", "ж", "Norvex___srv_Ω中٣Ⅳ²_ж"},              // letters and numbers of any script
        {"a\u00A0b\u0301", "", "Norvex_a_b__"},                          // no-break space, combining mark
        {"", "", "Norvex__"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " / " + c.user);
        EXPECT_EQ(CredentialKey(c.user, c.path).service_name(), c.service);
    }
}

TEST(ServiceName, PunctuationVariantsShareOneName) {
    const std::string expected = "Norvex___srv_a_b_x";
    for (const char* path : {R"(\\srv\a.b)", R"(\\srv\a_b)", R"(\\srv\a b)"})
        EXPECT_EQ(CredentialKey("x", path).service_name(), expected) << path;
}

TEST(ServiceName, KeepsSixtyFourCharactersNotBytes) {
    // 2 + 70 two-byte letters: the cut must fall after 64 characters, not bytes,
    // and never inside a character.
    std::string path = "\\\\";
    for (int i = 0; i < 70; ++i) path += "é";
    const std::string name = CredentialKey("u", path).service_name();
    std::string body = "__";
    for (int i = 0; i < 62; ++i) body += "é";
    EXPECT_EQ(name, "Norvex_" + body);
    EXPECT_EQ(chars(name), 71u);

    // Paths that differ only after the 64th character share one name.
    EXPECT_EQ(CredentialKey("u", path + "a").service_name(), CredentialKey("v", path + "b").service_name());
    // 64 characters exactly are kept whole.
    const std::string sixty_four(64, 'k');
    EXPECT_EQ(sanitize_service_text(sixty_four), sixty_four);
    EXPECT_EQ(sanitize_service_text(sixty_four + "z"), sixty_four);
}

TEST(ServiceName, ReplacedCharactersCountOnceTowardsTheCut) {
    // 63 ASCII letters then three euro signs: body is the letters and one "_".
    const std::string text = std::string(63, 'a') + "€€€";
    EXPECT_EQ(sanitize_service_text(text), std::string(63, 'a') + "_");
}

}  // namespace
}  // namespace norvex::identity
