// Choosing and installing the CJK font: which candidate file is taken and in which order the
// ways of finding one are tried, which face of a collection, which files FreeType rejects, and
// where the font lands in the families.

#include "app/cjk_fonts.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ui/font_file.h"

using namespace app;

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// A real font that the build embeds anyway, so it is present wherever the tests build.
const fs::path DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Where the Noto collections are installed on Debian: the Sans one, and the Serif one that a
// system may have alone.
const fs::path NOTO_SANS = NOTO_CJK_FONT_PATHS[0];
const fs::path NOTO_SERIF = "/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc";

std::string text_of(const ui::FontData& font) {
  std::string text(font.file->size(), '\0');
  text.resize(font.file->read(0, {reinterpret_cast<unsigned char*>(text.data()), text.size()}));
  return text;
}

class FontFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("cjk_fonts_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "a_directory.ttc");
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& content) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(FontFilesTest, FirstReadableCandidateWins) {
  const std::string first = write("first.ttc", "first bytes");
  const std::string second = write("second.ttf", "second bytes");
  const std::string empty = write("empty.ttf", "");
  const std::string missing = path("missing.ttc");
  const std::string directory = path("a_directory.ttc");

  struct Case {
    const char* what;
    std::vector<std::string> paths;
    std::optional<std::string> chosen;  // content of the chosen file
  } cases[] = {
      {"first of two wins", {first, second}, "first bytes"},
      {"missing and directory skipped", {missing, directory, second, first}, "second bytes"},
      {"only the last exists", {missing, missing, missing, missing, missing, first}, "first bytes"},
      {"an empty file is a successful read", {missing, empty, first}, ""},
      {"nothing readable", {missing, directory}, std::nullopt},
      {"no candidates", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::vector<std::string_view> views(c.paths.begin(), c.paths.end());
    const std::optional<ui::FontData> got = read_first_font_file(views);
    ASSERT_EQ(got.has_value(), c.chosen.has_value()) << c.what;
    if (got) {
      EXPECT_EQ(text_of(*got), *c.chosen) << c.what;
      EXPECT_EQ(got->face_index, 0) << c.what;
    }
  }
}

TEST_F(FontFilesTest, UnusableFirstCandidateLeavesTheDefaultSet) {
  // The first readable file is taken and checked; a usable font further down the list is
  // not tried in its place.
  const std::string garbage = write("garbage.ttc", "not a font at all");
  const std::string font = DEJAVU.string();
  const std::vector<std::string_view> paths{garbage, font};

  const ui::FontSet set = cjk_font_set(read_first_font_file(paths));
  const ui::FontSet defaults = ui::default_font_set();
  EXPECT_EQ(set.families, defaults.families);
  EXPECT_FALSE(set.font_data.contains("cjk"));
  EXPECT_EQ(set.font_data.size(), defaults.font_data.size());

  const ui::FontSet none = cjk_font_set(std::nullopt);
  EXPECT_EQ(none.families, defaults.families);
}

// The program's own set takes the found font without opening it again, so the lookup must
// give nothing that cannot be drawn, whichever way it found it.
TEST_F(FontFilesTest, TheLookupGivesNoFontThatCannotBeDrawn) {
  const std::string garbage = write("garbage.ttc", "not a font at all");
  const std::string font = DEJAVU.string();
  const std::vector<std::string_view> fixed{garbage, font};
  const std::string missing = path("missing.ttc");
  const std::vector<std::string_view> none{missing};
  int asked = 0;
  const CjkFontLookup garbage_system{.fixed_paths = none, .noto_paths = none, .system_match = [&] {
                                       ++asked;
                                       return ui::open_font_file(garbage);
                                     }};
  EXPECT_FALSE(find_cjk_font_file({.fixed_paths = fixed,
                                   .noto_paths = none,
                                   .system_match =
                                       [&] {
                                         ++asked;
                                         return ui::open_font_file(font);
                                       }}))
      << "an unusable first fixed file, and nothing tried in its place";
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(find_cjk_font_file(garbage_system)) << "an unusable system match";
  EXPECT_EQ(asked, 1);
  const std::optional<ui::FontData> usable =
      find_cjk_font_file({.fixed_paths = none, .noto_paths = none, .system_match = [&] {
                            return ui::open_font_file(font);
                          }});
  ASSERT_TRUE(usable) << "a font of one face without the code page is taken as it is";
  EXPECT_TRUE(ui::is_usable_font(*usable));
}

TEST(CjkFontSet, CjkLeadsProportionalAndTrailsMonospace) {
  const std::string dejavu = DEJAVU.string();
  const std::string_view path = dejavu;
  std::optional<ui::FontData> font = read_first_font_file({&path, 1});
  ASSERT_TRUE(font);
  font->face_index = 0;
  ASSERT_EQ(font->file->size(), fs::file_size(DEJAVU));

  ui::FontSet defaults = ui::default_font_set();
  defaults.families[ui::Family::proportional].push_back("extra");  // order of several kept
  const ui::FontSet set = with_cjk_font(defaults, std::move(*font));

  EXPECT_THAT(set.families.at(ui::Family::proportional), ElementsAre("cjk", "sans", "extra"));
  EXPECT_THAT(set.families.at(ui::Family::monospace), ElementsAre("mono", "cjk"));
  ASSERT_TRUE(set.font_data.contains("cjk"));
  ASSERT_NE(set.font_data.at("cjk").file, nullptr) << "the file stays open";
  EXPECT_EQ(set.font_data.at("cjk").file->path(), dejavu);
  EXPECT_EQ(set.font_data.at("sans").keeper, nullptr) << "defaults stay built in";

  // A set without the families gets them created.
  const ui::FontSet bare = with_cjk_font({}, ui::FontData::from_bytes({1, 2, 3}, 2));
  EXPECT_THAT(bare.families.at(ui::Family::proportional), ElementsAre("cjk"));
  EXPECT_THAT(bare.families.at(ui::Family::monospace), ElementsAre("cjk"));
  EXPECT_EQ(bare.font_data.at("cjk").face_index, 2);
}

TEST(CjkFontSet, ACollectionsFaceForACodePageIsTheOneItsTableNames) {
  if (!fs::exists(NOTO_SANS) || !fs::exists(NOTO_SERIF)) GTEST_SKIP() << "needs fonts-noto-cjk";
  const ui::FontData dejavu = *ui::open_font_file(DEJAVU.string());
  struct Case {
    fs::path file;
    int code_page;
    int likely;
    std::optional<int> face;
  } cases[] = {
      {NOTO_SANS, TRADITIONAL_CHINESE_CODE_PAGE, NOTO_TC_FACE, 3},
      {NOTO_SANS, TRADITIONAL_CHINESE_CODE_PAGE, 0, 3},  // the JP face: the first that says so
      {NOTO_SERIF, TRADITIONAL_CHINESE_CODE_PAGE, 0, 3},
      {NOTO_SERIF, TRADITIONAL_CHINESE_CODE_PAGE, 4, 4},   // the Hong Kong face says so too
      {NOTO_SERIF, TRADITIONAL_CHINESE_CODE_PAGE, 99, 3},  // no such face
      {NOTO_SERIF, TRADITIONAL_CHINESE_CODE_PAGE, -1, 3},
      {NOTO_SERIF, 932, 2, 2},              // every face has the Japanese code page
      {NOTO_SERIF, 1252, 0, std::nullopt},  // no bit of the table stands for it
      {DEJAVU, TRADITIONAL_CHINESE_CODE_PAGE, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const ui::FontData font = *ui::open_font_file(c.file.string());
    EXPECT_EQ(ui::face_for_code_page(font, c.code_page, c.likely), c.face)
        << c.file << " " << c.code_page << " " << c.likely;
  }
}

// A lookup that finds nothing in the lists and answers with `font` where a system match is
// asked for, counting the asks.
CjkFontLookup lookup_of(std::span<const std::string_view> fixed,
                        std::span<const std::string_view> noto, const fs::path& system_font,
                        int& system_asked) {
  return {.fixed_paths = fixed,
          .noto_paths = noto,
          .system_match = [system_font, &system_asked]() -> std::optional<ui::FontData> {
            ++system_asked;
            return ui::open_font_file(system_font.string());
          }};
}

TEST(CjkFontSet, ACollectionForSeveralRegionsGivesItsTraditionalChineseFaceWhereverFound) {
  if (!fs::exists(NOTO_SERIF)) GTEST_SKIP() << "needs fonts-noto-cjk";
  const std::string serif = NOTO_SERIF.string();
  const std::string missing = "/nonexistent/font.ttc";
  const std::vector<std::string_view> with_serif{missing, serif};
  const std::vector<std::string_view> none{missing};
  int asked = 0;
  // A fixed path (as msjh.ttc, where a Noto collection is copied under Wine), a Noto path,
  // and the system's match that gives the collection's first face.
  struct Case {
    const char* way;
    CjkFontLookup lookup;
  } cases[] = {
      {"fixed path", lookup_of(with_serif, none, DEJAVU, asked)},
      {"Noto path", lookup_of(none, with_serif, DEJAVU, asked)},
      {"system match",
       {.fixed_paths = none,
        .noto_paths = none,
        .system_match = [&] { return ui::open_font_file(serif, 0); }}},
  };
  for (const Case& c : cases) {
    const std::optional<ui::FontData> found = find_cjk_font_file(c.lookup);
    ASSERT_TRUE(found) << c.way;
    EXPECT_EQ(found->file->path(), serif) << c.way;
    EXPECT_EQ(found->face_index, NOTO_TC_FACE) << c.way;
  }
  EXPECT_EQ(asked, 0) << "a file of the lists is taken before the system is asked";
}

TEST(CjkFontSet, TheNotoCollectionsComeBeforeTheSystemsMatch) {
  if (!fs::exists(NOTO_SANS)) GTEST_SKIP() << "needs fonts-noto-cjk";
  const std::string sans = NOTO_SANS.string();
  const std::string missing = "/nonexistent/font.ttc";
  const std::string dejavu = DEJAVU.string();  // a file of one face, no Traditional Chinese one
  const std::vector<std::string_view> none{missing};
  const std::vector<std::string_view> noto{missing, dejavu, sans};
  int asked = 0;

  const std::optional<ui::FontData> from_noto =
      find_cjk_font_file(lookup_of(none, noto, DEJAVU, asked));
  ASSERT_TRUE(from_noto);
  EXPECT_EQ(from_noto->file->path(), sans) << "a Noto file without the face is passed over";
  EXPECT_EQ(from_noto->face_index, NOTO_TC_FACE);
  EXPECT_EQ(asked, 0);

  const std::optional<ui::FontData> from_system =
      find_cjk_font_file(lookup_of(none, none, DEJAVU, asked));
  ASSERT_TRUE(from_system);
  EXPECT_EQ(from_system->file->path(), dejavu);
  EXPECT_EQ(asked, 1);
}

// fontconfig with only the Noto Serif collection in its folders, as on a system that has no
// other CJK font: every face of the collection covers zh-tw.
TEST(CjkFontSet, FontconfigsMatchIsTheCollectionsTraditionalChineseFace) {
#if defined(_WIN32)
  GTEST_SKIP() << "no fontconfig";
#endif
  if (!fs::exists(NOTO_SERIF)) GTEST_SKIP() << "needs fonts-noto-cjk";
  const fs::path dir = fs::temp_directory_path() /
                       ("cjk_fonts_test_fontconfig_" +
                        std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::remove_all(dir);
  fs::create_directories(dir / "fonts");
  fs::create_symlink(NOTO_SERIF, dir / "fonts" / NOTO_SERIF.filename());
  const std::string config = "<?xml version=\"1.0\"?><fontconfig><dir>" + (dir / "fonts").string() +
                             "</dir><cachedir>" + (dir / "cache").string() +
                             "</cachedir></fontconfig>";
  std::optional<ui::FontData> matched = fontconfig_cjk_font(config);
  const std::vector<std::string_view> none{"/nonexistent/font.ttc"};
  const std::optional<ui::FontData> found = find_cjk_font_file(
      {.fixed_paths = none, .noto_paths = none, .system_match = [&] { return matched; }});
  fs::remove_all(dir);
  ASSERT_TRUE(matched);
  EXPECT_EQ(matched->face_index, 0) << "fontconfig's own match: the Japanese face";
  ASSERT_TRUE(found);
  EXPECT_EQ(fs::path(found->file->path()).filename(), NOTO_SERIF.filename());
  EXPECT_EQ(found->face_index, NOTO_TC_FACE);
}

// This system's lookup: where a file has a Traditional Chinese face, that is the one taken.
TEST(CjkFontSet, ThisSystemsFontIsFoundAndUsable) {
  std::optional<ui::FontData> found = find_cjk_font_file();
  if (!found) GTEST_SKIP() << "no CJK font on this system (fonts-noto-cjk provides one)";
  EXPECT_TRUE(ui::is_usable_font(*found));
  EXPECT_EQ(
      found->face_index,
      ui::face_for_code_page(*found, TRADITIONAL_CHINESE_CODE_PAGE).value_or(found->face_index));
  const ui::FontSet set = cjk_font_set(std::move(found));
  EXPECT_EQ(set.families.at(ui::Family::proportional).front(), "cjk");
}

}  // namespace
