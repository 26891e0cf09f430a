/*
 * Checks how asset paths become keys, how keys get a content type, and how lookup finds and
 * decompresses an entry. The lookup test builds its own table from bodies it compresses with
 * Brotli. The last test passes no table and so depends on the built page being embedded in the
 * test program.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <string>
#include <vector>

#include "assets/assets.h"

namespace qv::host {
namespace {

std::vector<std::uint8_t> compress(const std::string& plain) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()) + 16);
  // Goes in as the buffer's capacity and comes out as the number of bytes written.
  std::size_t size = out.size();
  // EXPECT because gtest's ASSERT can't be used in a function that returns a value.
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                    plain.size(), reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

TEST(Assets, PathsAreDecodedAndDefaultToIndex) {
  EXPECT_EQ(assetKeyForPath("/"), "index.html");
  EXPECT_EQ(assetKeyForPath(""), "index.html");
  EXPECT_EQ(assetKeyForPath("/help.pdf"), "help.pdf");
  EXPECT_EQ(assetKeyForPath("/assets/app%2Ejs"), "assets/app.js");
  EXPECT_EQ(assetKeyForPath("/a%20b"), "a b");
  // Malformed escapes stay as literal text: "zz" isn't hexadecimal, and "%4" lacks its second
  // digit.
  EXPECT_EQ(assetKeyForPath("/bad%zz"), "bad%zz");
  EXPECT_EQ(assetKeyForPath("/cut%4"), "cut%4");
}

TEST(Assets, ContentTypes) {
  EXPECT_EQ(contentTypeFor("index.html"), "text/html");
  EXPECT_EQ(contentTypeFor("assets/app.js"), "text/javascript");
  EXPECT_EQ(contentTypeFor("assets/app.css"), "text/css");
  EXPECT_EQ(contentTypeFor("help.pdf"), "application/pdf");
}

TEST(Assets, LookupDecompressesTheNamedAsset) {
  const std::string html = "<!doctype html><title>x</title>", pdf = "%PDF-1.4 ...";
  // The table gets pointers into these vectors, so they must outlive it unresized.
  const auto h = compress(html), p = compress(pdf);
  const EmbeddedAsset table[] = {
      {"index.html", h.data(), h.size(), html.size()},
      {"help.pdf", p.data(), p.size(), pdf.size()},
  };
  auto root = lookupAsset("/", table);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->body, html);
  EXPECT_EQ(root->contentType, "text/html");
  auto help = lookupAsset("/help.pdf", table);
  ASSERT_TRUE(help);
  EXPECT_EQ(help->body, pdf);
  EXPECT_EQ(help->contentType, "application/pdf");
  EXPECT_FALSE(lookupAsset("/nothing.js", table));

  // Intact data whose declared plain size is one too large, 32 for 31 bytes, must be refused.
  const EmbeddedAsset wrongSize[] = {{"index.html", h.data(), h.size(), html.size() + 1}};
  EXPECT_FALSE(lookupAsset("/", wrongSize));
}

TEST(Assets, TheBuiltPageIsEmbedded) {
  auto index = lookupAsset("/");
  // Stops the test here, as the next check dereferences the result.
  ASSERT_TRUE(index);
  EXPECT_NE(index->body.find("assets/app.js"), std::string::npos);
  EXPECT_TRUE(lookupAsset("/assets/app.js"));
  EXPECT_TRUE(lookupAsset("/assets/app.css"));
}

}  // namespace
}  // namespace qv::host
