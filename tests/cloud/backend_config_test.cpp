/*
 * Checks which service and website addresses the program uses, how it tidies version strings, and
 * which addresses it accepts for requests. The address tests change environment variables for one
 * scope and read the configuration inside it, which works because the values are looked up on each
 * call. An override that is refused leaves the built-in address in force. The version and address
 * checks are plain tables of input and result.
 */
#include "cloud/backend_config.h"

#include <gtest/gtest.h>

#include <optional>

using namespace kavri::cloud;

namespace {

// Sets or clears an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<QByteArray> value)
        : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    QByteArray m_old;
    // Kept beside the old value so that a variable that was unset becomes unset again, not set to
    // an empty text.
    bool m_had;
};

struct OverrideCase {
    const char* label;
    std::optional<QByteArray> value;
    const char* expected; // nullptr: the built-in address
};

} // namespace

TEST(BackendConfig, AddressOverridesAcceptOnlyUsableAbsoluteAddresses)
{
    // Read with the variable cleared, so an override in the tester's own environment does not pass
    // for the built-in address. The variable is put back when the lambda returns.
    const QUrl builtInApi = [] {
        ScopedEnv clear("KAVRI_API_URL", std::nullopt);
        return BackendConfig::baseURL();
    }();
    EXPECT_EQ(builtInApi.scheme(), QStringLiteral("https"));
    EXPECT_EQ(builtInApi.path(), QStringLiteral("/v1"));

    // Surrounding blanks are trimmed before an override is judged. Plain http is accepted for
    // loopback hosts only, and an address that is relative or cannot be parsed counts as no
    // override.
    const OverrideCase cases[] = {
        {"unset", std::nullopt, nullptr},
        {"empty", QByteArray(""), nullptr},
        {"spaces only", QByteArray("  \t "), nullptr},
        {"https", QByteArray("https://api.example.org/v1"), "https://api.example.org/v1"},
        {"https with spaces around", QByteArray(" \thttps://api.example.org/v1  "), "https://api.example.org/v1"},
        {"loopback http", QByteArray("http://127.0.0.1:8080/v1"), "http://127.0.0.1:8080/v1"},
        {"localhost http", QByteArray("http://localhost:8080/v1"), "http://localhost:8080/v1"},
        {"ipv6 loopback http", QByteArray("http://[::1]:8080/v1"), "http://[::1]:8080/v1"},
        {"remote http", QByteArray("http://api.example.org/v1"), nullptr},
        {"file", QByteArray("file:///etc/passwd"), nullptr},
        {"relative", QByteArray("v1/other"), nullptr},
        {"no scheme", QByteArray("//api.example.org/v1"), nullptr},
        {"unparsable", QByteArray("https://exa mple.org/v1"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScopedEnv api("KAVRI_API_URL", c.value);
        ScopedEnv site("KAVRI_WEBSITE_URL", c.value);
        if (c.expected) {
            EXPECT_EQ(BackendConfig::baseURL(), QUrl(QString::fromLatin1(c.expected)));
            EXPECT_EQ(BackendConfig::websiteURL(), QUrl(QString::fromLatin1(c.expected)));
        } else {
            EXPECT_EQ(BackendConfig::baseURL(), builtInApi);
            EXPECT_EQ(BackendConfig::websiteURL().scheme(), QStringLiteral("https"));
            // The website must fall back to its own address: https, and not the host of the
            // refused value.
            EXPECT_NE(BackendConfig::websiteURL().host(), QStringLiteral("api.example.org"));
        }
    }
}

TEST(BackendConfig, LoopbackWebsiteMovesTheSignInServiceAndPages)
{
    {
        ScopedEnv site("KAVRI_WEBSITE_URL", QByteArray("http://127.0.0.1:9000"));
        // On loopback one local server stands in for everything, so the sign-in service and the
        // pages move along with the website.
        EXPECT_EQ(BackendConfig::authDomain(), QUrl(QStringLiteral("http://127.0.0.1:9000")));
        EXPECT_EQ(BackendConfig::signedOutPage(), QUrl(QStringLiteral("http://127.0.0.1:9000/signed-out")));
        EXPECT_EQ(BackendConfig::downloadPage(), QUrl(QStringLiteral("http://127.0.0.1:9000/download")));
    }
    {
        // A remote override moves only the website itself.
        ScopedEnv site("KAVRI_WEBSITE_URL", QByteArray("https://staging.example.org"));
        EXPECT_NE(BackendConfig::authDomain().host(), QStringLiteral("staging.example.org"));
        EXPECT_NE(BackendConfig::downloadPage().host(), QStringLiteral("staging.example.org"));
        EXPECT_EQ(BackendConfig::authDomain().scheme(), QStringLiteral("https"));
    }
}

TEST(BackendConfig, NormalizeVersion)
{
    // A suffix from the first - or + is set aside and kept, so the dot in "2.4-beta.2" does not
    // count as a part. The numbers are then cut or padded with zeros to three parts. Outer spaces,
    // tabs and no-break spaces go, but a newline spoils the text. Each part must fit a signed
    // 64-bit number: 9223372036854775807 just does, and the 20-digit row does not. Unusable text
    // becomes 1.0.0.
    const std::pair<QString, QString> cases[] = {
        {"2.4.1", "2.4.1"},
        {"2.4", "2.4.0"},
        {"3", "3.0.0"},
        {" 2.4 ", "2.4.0"},
        {"\t2.4\u00A0", "2.4.0"},
        {"2.4.1.7", "2.4.1"},
        {"2.4-beta.2", "2.4.0-beta.2"},
        {"2.4.1+42", "2.4.1+42"},
        {"2.4+b-1", "2.4.0+b-1"},
        {"02.4", "02.4.0"},
        {"", "1.0.0"},
        {"   ", "1.0.0"},
        {"v2.4", "1.0.0"},
        {"2.x", "1.0.0"},
        {"2..4", "1.0.0"},
        {"2.4.", "1.0.0"},
        {".2.4", "1.0.0"},
        {"-rc1", "1.0.0"},
        {"2.4\n", "1.0.0"},
        {"12345678901234567890", "1.0.0"},
        {"9223372036854775807", "9223372036854775807.0.0"},
        {"٣.4", "1.0.0"}, // digits outside ASCII
    };
    for (const auto& [raw, expected] : cases)
        EXPECT_EQ(BackendConfig::normalizeVersion(raw), expected) << raw.toStdString();
}

TEST(BackendConfig, AllowedServiceAddresses)
{
    const std::pair<const char*, bool> cases[] = {
        {"https://storage.example.org/x?sig=1", true},
        {"HTTPS://Example.org/", true},
        {"http://127.0.0.1:1/x", true},
        {"http://127.3.4.5/x", true},
        {"http://LOCALHOST/x", true},
        {"http://[::1]/x", true},
        {"http://example.org/x", false},
        {"file:///tmp/x", false},
        {"ftp://127.0.0.1/x", false},
        {"/relative/path", false},
        {"https:///nohost", false},
    };
    for (const auto& [text, allowed] : cases)
        EXPECT_EQ(BackendConfig::isAllowedServiceUrl(QUrl(QString::fromLatin1(text))), allowed) << text;
}
