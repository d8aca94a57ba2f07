/*
 * Checks how a name and media type become a preview kind, how a name becomes a Content-Disposition
 * value, and what a snippet keeps of a text file. The first two work on names alone, through
 * tables of cases; the snippet test writes real files through its fixture.
 */
#include "web/file_preview.h"

#include <sstream>
#include <gtest/gtest.h>
#include "foundation/errors.h"
#include "support/temp_tree.h"
#include "web/media_types.h"

namespace quillmere {
TEST(FilePreviewTest, KindFromSuffixThenMediaType) {
  struct Case { const char* name; const char* kind; };
  // Media types come from media_type_for, so its table matters here too: "clip.mkv", "song.flac"
  // and "page.htm" have suffixes in none of preview_kind's sets and get their kind from the media
  // type. A name that is nothing but ".png" counts as having no suffix.
  const Case cases[] = {
      {"photo.PNG", "image"},        {"drawing.svg", "image"},   {"scan.tiff", "unsupported"},
      {"paper.pdf", "pdf"},          {"clip.MOV", "video"},      {"clip.mkv", "video"},
      {"song.mp3", "audio"},         {"song.flac", "audio"},     {"notes.txt", "text"},
      {"data.yaml", "text"},         {"script.py", "text"},      {"page.htm", "text"},
      {"archive.zip", "unsupported"}, {".png", "unsupported"},   {"README", "unsupported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(preview_kind(std::string("/u/") + c.name, media_type_for(c.name)), c.kind);
  }
  // An image suffix decides alone; other suffixes give way to a telling media type.
  EXPECT_EQ(preview_kind("/u/x.png", "application/pdf"), "image");
  EXPECT_EQ(preview_kind("/u/x.bin", "application/pdf"), "pdf");
  EXPECT_EQ(preview_kind("/u/x.bin", "application/octet-stream"), "unsupported");
  for (const char* kind : {"video", "pdf", "image", "audio"}) EXPECT_TRUE(can_inline(kind));
  for (const char* kind : {"text", "unsupported"}) EXPECT_FALSE(can_inline(kind));
}

// Inline content is sent with nosniff, so a browser shows it only under a type of its family.
TEST(FilePreviewTest, EveryInlineSuffixHasAMediaTypeOfItsKind) {
  struct Case { const char* suffixes; const char* type_start; };
  // Repeats the suffix sets of file_preview.cc, which its unnamed namespace keeps out of reach; a
  // suffix added there is checked only once it is listed here.
  const Case cases[] = {{".png .svg .jpg .bmp .webp .gif .jpeg", "image/"},
                        {".pdf", "application/pdf"},
                        {".mov .webm .m4v .mp4", "video/"},
                        {".m4a .wav .aac .mp3 .ogg", "audio/"}};
  for (const Case& c : cases) {
    std::istringstream suffixes(c.suffixes);
    for (std::string suffix; suffixes >> suffix;) {
      SCOPED_TRACE(suffix);
      const std::string type = media_type_for("a" + suffix);
      EXPECT_TRUE(type.starts_with(c.type_start)) << type;
    }
  }
}

TEST(FilePreviewTest, DispositionCarriesEveryNameSafely) {
  struct Case { const char* name; const char* disposition; };
  // The carriage return and the line feed each become their own "_" in the fallback, and "%0D%0A"
  // in filename*.
  const Case cases[] = {
      {"report.pdf", "inline; filename=\"report.pdf\"; filename*=UTF-8''report.pdf"},
      {"a \"quoted\" name.pdf",
       "inline; filename=\"a 'quoted' name.pdf\"; filename*=UTF-8''a%20%22quoted%22%20name.pdf"},
      // Decomposed "é" as macOS writes it: two characters outside ASCII in the fallback.
      {"Cafe\xcc\x81.png", "inline; filename=\"Cafe_.png\"; filename*=UTF-8''Cafe%CC%81.png"},
      {"\xe5\x86\x99\xe7\x9c\x9f.jpg",
       "inline; filename=\"__.jpg\"; filename*=UTF-8''%E5%86%99%E7%9C%9F.jpg"},
      {"line\r\nbreak\\.png",
       "inline; filename=\"line__break_.png\"; filename*=UTF-8''line%0D%0Abreak%5C.png"},
      {"bad\xff.png", "inline; filename=\"bad_.png\"; filename*=UTF-8''bad%EF%BF%BD.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inline_disposition(c.name), c.disposition);
  }
}

class SnippetTest : public TempTreeTest {};

TEST_F(SnippetTest, ReadsAtMostTheLimitAndReplacesInvalidBytes) {
  // The valid pair C3 A9 stays as it is; only the stray FF is replaced.
  EXPECT_EQ(read_text_snippet(write("short.txt", "h\xc3\xa9llo \xff!")), "h\u00e9llo \ufffd!");
  EXPECT_EQ(read_text_snippet(write("empty.txt")), "");
  // Being all ASCII, the text has no character cut at the limit, so the snippet must equal the
  // first SNIPPET_LIMIT bytes exactly.
  const std::string exact(SNIPPET_LIMIT, 'x');
  EXPECT_EQ(read_text_snippet(write("long.txt", exact + "more")), exact);
  // A missing file is an error, unlike an empty one, which gives an empty snippet.
  EXPECT_THROW(read_text_snippet(path("missing.txt")), Error);
}
}  // namespace quillmere
