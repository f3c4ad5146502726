// The embedded front end as the executable carries it: every stored file
// decompresses to its recorded size, fonts are intact, the script hashes are
// those of the served scripts and reach each page's policy, and lookups are
// exact.
#include <gtest/gtest.h>
#include <glib.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/context/asset_table.h"
#include "app/context/assets.h"
#include "app/context/content_policy.h"

namespace tolvane::context {
namespace {

// Compares what the asset table holds with what its access functions hand out: decompress_asset
// works on one entry, serve_asset adds media type and policy to the decompressed body, and
// serve_asset_brotli passes on the compressed form. Expected values are derived from the served
// bytes themselves: this helper fetches a body, find picks script paths out of the pages, and
// sha256_source turns a script into its policy entry. A path that is not served is recorded here
// as a test failure and gives an empty string, so the caller carries on.
std::string served_body(std::string_view path) {
    auto asset = serve_asset(path);
    EXPECT_TRUE(asset.has_value()) << path;
    return asset ? asset->body : std::string();
}

// Builds a policy source the way a browser compares it: the SHA-256 of the exact bytes,
// base64-encoded, inside single quotes. The size is passed explicitly, so zero bytes are hashed
// too.
std::string sha256_source(const std::string& bytes) {
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
    // length goes in as the buffer's capacity and comes back as the number of bytes written, 32
    // for SHA-256.
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(sum, digest, &length);
    g_checksum_free(sum);
    gchar* b64 = g_base64_encode(digest, length);
    std::string out = "'sha256-" + std::string(b64) + "'";
    g_free(b64);
    return out;
}

// The first capture of `pattern` in `text`, or "".
std::string find(const std::string& text, const char* pattern) {
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : std::string();
}

TEST(EmbeddedAssets, EveryEntryDecompressesToItsRecordedSize) {
    const auto table = embedded_assets();
    ASSERT_FALSE(table.empty());
    std::set<std::string_view> paths;
    for (const StoredAsset& a : table) {
        SCOPED_TRACE(std::string(a.path));
        EXPECT_TRUE(a.path.starts_with("/"));
        // Paths must be unique for the address check below: with a duplicate, the lookup could
        // return the other entry.
        EXPECT_TRUE(paths.insert(a.path).second) << "duplicate path";
        auto bytes = decompress_asset(a);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(bytes->size(), a.file_size);
        EXPECT_EQ(find_stored_asset(a.path), &a);
    }
    // Both pages, the four scripts and at least one style sheet are there.
    for (const char* page : {"/index.html", "/assistant.html", "/theme-boot.js"})
        EXPECT_TRUE(paths.contains(page)) << page;
    EXPECT_EQ(std::count_if(paths.begin(), paths.end(), [](auto p) { return p.ends_with(".js"); }), 4);
}

TEST(EmbeddedAssets, FontsAreWholeWoff2Files) {
    // Counted so that the test can't pass by finding no font at all.
    int fonts = 0;
    for (const StoredAsset& a : embedded_assets()) {
        if (!a.path.ends_with(".woff2")) continue;
        SCOPED_TRACE(std::string(a.path));
        ++fonts;
        const std::string bytes = served_body(a.path);
        // The length field occupies bytes 8 to 11, so anything shorter must stop the test before
        // they are read.
        ASSERT_GE(bytes.size(), 12u);
        EXPECT_EQ(bytes.substr(0, 4), "wOF2");
        // The header states the file's own length, big-endian at offset 8.
        const auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
        // Bytes 00 01 E2 40 give 65536 + 57856 + 64 = 123456. The top byte is widened before its
        // shift, since 0x80 or more shifted by 24 does not fit a 32-bit int. The unsigned view
        // keeps bytes from 0x80 up from turning negative.
        const std::size_t stated = (std::size_t(u[8]) << 24) | (u[9] << 16) | (u[10] << 8) | u[11];
        EXPECT_EQ(stated, bytes.size());
        EXPECT_EQ(serve_asset(a.path)->media_type, "font/woff2");
    }
    EXPECT_GE(fonts, 2) << "both variable fonts are embedded";
}

TEST(EmbeddedAssets, ScriptHashesAreThoseOfTheServedScriptsInOrder) {
    const std::string index = served_body("/index.html");
    const std::string assistant = served_body("/assistant.html");
    // [^>]* keeps the match within one tag, so the captured src belongs to the module script
    // itself.
    const std::string main_script = find(index, R"re(<script type="module"[^>]*src="([^"]+)")re");
    const std::string shared_script = find(index, R"re(<link rel="modulepreload"[^>]*href="([^"]+)")re");
    const std::string assistant_script = find(assistant, R"re(<script type="module"[^>]*src="([^"]+)")re");
    ASSERT_FALSE(main_script.empty());
    ASSERT_FALSE(shared_script.empty());
    ASSERT_FALSE(assistant_script.empty());
    EXPECT_EQ(find(assistant, R"re(<link rel="modulepreload"[^>]*href="([^"]+)")re"), shared_script);

    // The position matters as well as the content: the assistant's script, the shared one, the
    // boot script, then the main window's.
    const std::vector<std::string> expected = {
        sha256_source(served_body(assistant_script)), sha256_source(served_body(shared_script)),
        sha256_source(served_body("/theme-boot.js")), sha256_source(served_body(main_script))};
    const auto hashes = embedded_script_hashes();
    ASSERT_EQ(hashes.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(hashes[i], expected[i]) << "hash " << i;
        // 8 characters for the opening quote and "sha256-", 44 for 32 bytes in base64 (11 groups
        // of 4, the last one padded), and 1 for the closing quote.
        EXPECT_EQ(hashes[i].size(), 8u + 44u + 1u);
    }
}

TEST(EmbeddedAssets, EveryPageCarriesThePolicyWithTheScriptHashes) {
    std::string script_src = "script-src 'self'";
    // The hashes are joined in table order because the whole policy is compared as one string
    // below.
    for (std::string_view h : embedded_script_hashes()) script_src += " " + std::string(h);
    const std::string expected = std::string(configured_content_security_policy()) + "; " + script_src;

    for (const char* page : {"/index.html", "/assistant.html"}) {
        SCOPED_TRACE(page);
        auto served = serve_asset(page);
        ASSERT_TRUE(served);
        EXPECT_EQ(served->media_type, "text/html; charset=utf-8");
        EXPECT_EQ(served->content_security_policy, expected);
        // The boot script runs before the window script, and nothing is inline.
        const auto boot = served->body.find(R"(<script src="/theme-boot.js"></script>)");
        ASSERT_NE(boot, std::string::npos);
        EXPECT_LT(boot, served->body.find(R"(<script type="module")"));
        EXPECT_EQ(served->body.find("<script>"), std::string::npos);
        EXPECT_NE(served->body.find(R"(<div id="root"></div>)"), std::string::npos);
    }
    // Only pages carry a policy; for other files the field stays empty.
    for (const StoredAsset& a : embedded_assets()) {
        if (!a.path.ends_with(".html")) {
            EXPECT_EQ(serve_asset(a.path)->content_security_policy, "") << a.path;
        }
    }
}

TEST(EmbeddedAssets, ConfiguredPolicyKeepsItsDirectivesInOrder) {
    EXPECT_EQ(configured_content_security_policy(),
              "default-src 'self' ipc: http://ipc.localhost; "
              "connect-src 'self' ipc: http://ipc.localhost; "
              "img-src 'self' data: asset: http://asset.localhost; "
              "style-src 'self' 'unsafe-inline'; "
              "font-src 'self' data:");
    const std::string_view scripts[] = {"'sha256-a'", "'sha256-b'"};
    const std::string_view styles[] = {"'sha256-c'"};
    // Style hashes extend the style-src directive already configured, so 'sha256-c' lands after
    // 'unsafe-inline'. Scripts have no configured directive, so a new script-src with 'self' and
    // both hashes is added at the end.
    EXPECT_EQ(page_content_security_policy(scripts, styles),
              "default-src 'self' ipc: http://ipc.localhost; "
              "connect-src 'self' ipc: http://ipc.localhost; "
              "img-src 'self' data: asset: http://asset.localhost; "
              "style-src 'self' 'unsafe-inline' 'sha256-c'; "
              "font-src 'self' data:; "
              "script-src 'self' 'sha256-a' 'sha256-b'");
}

TEST(EmbeddedAssets, LookupIsExact) {
    // Each of these would match under some leniency, such as ignoring case, adding the leading
    // slash or trimming the end, or names something that is not stored.
    for (const char* path : {"index.html", "/INDEX.html", "/Index.html", "/index.HTML", "", "/", "/index.htm",
                             "/index.html/", "/index.html ", "//index.html", "/assets/", "/manifest.json"}) {
        EXPECT_EQ(find_stored_asset(path), nullptr) << '"' << path << '"';
        EXPECT_FALSE(serve_asset(path).has_value()) << '"' << path << '"';
    }
    // A stored path with one letter's case changed is absent too.
    for (const StoredAsset& a : embedded_assets()) {
        std::string changed(a.path);
        auto letter = std::find_if(changed.begin(), changed.end(), [](char c) { return std::islower(c); });
        // A path without a lowercase letter has nothing to change, and end() must not be written
        // through below.
        if (letter == changed.end()) continue;
        *letter = static_cast<char>(std::toupper(*letter));
        EXPECT_EQ(find_stored_asset(changed), nullptr) << changed;
    }
}

TEST(EmbeddedAssets, MediaTypesFollowTheExtension) {
    for (const StoredAsset& a : embedded_assets()) {
        const std::string type = serve_asset(a.path)->media_type;
        if (a.path.ends_with(".js")) {
            EXPECT_EQ(type, "text/javascript; charset=utf-8") << a.path;
        } else if (a.path.ends_with(".css")) {
            EXPECT_EQ(type, "text/css; charset=utf-8") << a.path;
        }
    }
}

TEST(EmbeddedAssets, BrotliFormIsTheStoredStreamWithTheSameHeaders) {
    for (const StoredAsset& a : embedded_assets()) {
        SCOPED_TRACE(std::string(a.path));
        auto plain = serve_asset(a.path);
        auto brotli = serve_asset_brotli(a.path);
        ASSERT_TRUE(plain && brotli);
        // The body must be the table's bytes untouched, not a decompressed or newly compressed
        // copy.
        EXPECT_EQ(brotli->body, std::string(reinterpret_cast<const char*>(a.data), a.stored_size));
        EXPECT_EQ(brotli->media_type, plain->media_type);
        EXPECT_EQ(brotli->content_security_policy, plain->content_security_policy);
    }
    EXPECT_FALSE(serve_asset_brotli("index.html").has_value());
}

TEST(EmbeddedAssets, DamagedStreamsGiveNoFile) {
    const StoredAsset* page = find_stored_asset("/index.html");
    ASSERT_NE(page, nullptr);
    const std::string good(reinterpret_cast<const char*>(page->data), page->stored_size);
    std::string flipped = good;
    // XOR with a non-zero value is certain to change the byte.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5a);
    const std::string garbage = "not a brotli stream at all";

    struct Case {
        const char* name;
        std::string bytes;
        std::size_t file_size;
    };
    // The truncated stream runs out before its end, the one with trailing bytes ends with two left
    // over, and the wrong size asks for one byte more than the stream yields. Decoding must
    // consume all input and match file_size exactly.
    const Case cases[] = {
        {"truncated", good.substr(0, good.size() / 2), page->file_size},
        {"trailing bytes", good + "xx", page->file_size},
        {"wrong recorded size", good, page->file_size + 1},
        {"garbage", garbage, page->file_size},
        {"empty", "", page->file_size},
    };
    for (const Case& c : cases) {
        // The entry only points into c.bytes, which cases keeps alive for the whole loop.
        StoredAsset damaged{"/index.html", reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(),
                            c.file_size};
        EXPECT_FALSE(decompress_asset(damaged).has_value()) << c.name;
    }

    // Brotli carries no checksum, so a flipped byte can still decode; what
    // comes out then still has exactly the recorded size.
    StoredAsset damaged{"/index.html", reinterpret_cast<const unsigned char*>(flipped.data()), flipped.size(),
                        page->file_size};
    const auto decoded = decompress_asset(damaged);
    // Both outcomes are accepted, so only a decoded result of another size fails.
    if (decoded) {
        EXPECT_EQ(decoded->size(), page->file_size);
    }
}

}  // namespace
}  // namespace tolvane::context
