// Choosing and installing the CJK font: which candidate file is taken, which files FreeType
// rejects, and where the font lands in the families.

#include "app/cjk_fonts.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace app;

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// A real font that the build embeds anyway, so it is present wherever the tests build.
const fs::path DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string text_of(const ui::FontData& font) { return {font.bytes.begin(), font.bytes.end()}; }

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

TEST(CjkFontSet, CjkLeadsProportionalAndTrailsMonospace) {
  const std::string dejavu = DEJAVU.string();
  const std::string_view path = dejavu;
  std::optional<ui::FontData> font = read_first_font_file({&path, 1});
  ASSERT_TRUE(font);
  font->face_index = 0;
  const std::size_t size = font->bytes.size();
  ASSERT_EQ(size, fs::file_size(DEJAVU));

  ui::FontSet defaults = ui::default_font_set();
  defaults.families[ui::Family::proportional].push_back("extra");  // order of several kept
  const ui::FontSet set = with_cjk_font(defaults, std::move(*font));

  EXPECT_THAT(set.families.at(ui::Family::proportional), ElementsAre("cjk", "sans", "extra"));
  EXPECT_THAT(set.families.at(ui::Family::monospace), ElementsAre("mono", "cjk"));
  ASSERT_TRUE(set.font_data.contains("cjk"));
  EXPECT_EQ(set.font_data.at("cjk").bytes.size(), size);
  EXPECT_NE(set.font_data.at("cjk").keeper, nullptr) << "the file stays mapped";
  EXPECT_EQ(set.font_data.at("sans").keeper, nullptr) << "defaults stay built in";

  // A set without the families gets them created.
  const ui::FontSet bare = with_cjk_font({}, ui::FontData::from_bytes({1, 2, 3}, 2));
  EXPECT_THAT(bare.families.at(ui::Family::proportional), ElementsAre("cjk"));
  EXPECT_THAT(bare.families.at(ui::Family::monospace), ElementsAre("cjk"));
  EXPECT_EQ(bare.font_data.at("cjk").face_index, 2);
}

TEST(CjkFontSet, NotoCollectionGivesItsTraditionalChineseFace) {
  const std::string noto(NOTO_CJK_FONT_PATHS[0]);
  if (!fs::exists(noto)) GTEST_SKIP() << "needs fonts-noto-cjk";
  const std::optional<ui::FontData> collection = ui::map_font_file(noto);
  ASSERT_TRUE(collection);
  const std::optional<int> face = ui::face_of_family(collection->bytes, NOTO_TC_FAMILY);
  ASSERT_TRUE(face);
  EXPECT_NE(*face, 0) << "the collection's first face is the Japanese one";
  // The face looked at first only changes how soon it is found.
  for (int likely : {NOTO_TC_FACE, 0, 1, 4, 99, -1}) {
    EXPECT_EQ(ui::face_of_family(collection->bytes, NOTO_TC_FAMILY, likely), face) << likely;
    EXPECT_EQ(ui::face_of_family(collection->bytes, "Noto Sans CJK JP", likely), 0) << likely;
  }
  EXPECT_EQ(ui::face_of_family(collection->bytes, "No Such Family"), std::nullopt);
  EXPECT_EQ(ui::face_of_family(ui::map_font_file(DEJAVU.string())->bytes, NOTO_TC_FAMILY),
            std::nullopt);

  // Where none of CJK_FONT_PATHS exists (a Linux system; not a Wine prefix with its Windows
  // font), the collection is taken before fontconfig is asked.
  if (std::ranges::any_of(CJK_FONT_PATHS,
                          [](std::string_view path) { return fs::exists(fs::path(path)); })) {
    return;
  }
  const std::optional<ui::FontData> found = find_cjk_font_file();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->bytes.size(), fs::file_size(noto));
  EXPECT_EQ(found->face_index, *face);
}

TEST(CjkFontSet, ThisSystemsFontIsFoundAndUsable) {
  std::optional<ui::FontData> found = find_cjk_font_file();
  if (!found) GTEST_SKIP() << "no CJK font on this system (fonts-noto-cjk provides one)";
  EXPECT_TRUE(ui::is_usable_font(found->bytes, found->face_index));
  const ui::FontSet set = cjk_font_set(std::move(found));
  EXPECT_EQ(set.families.at(ui::Family::proportional).front(), "cjk");
}

}  // namespace
