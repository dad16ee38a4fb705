// The checks made before a render runs, over the outputs a user may name by
// mistake: a folder or a device is refused by name before anything is
// written, while a plain file, or a link to one, is written as asked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/pending_file.h"
#include "render/output_files.h"
#include "render/render_options.h"
#include "render/render_plan.h"
#include "support/show_files.h"

namespace vgashow {
namespace {

namespace fs = std::filesystem;

// Names `target` as the output of `option` ("--shot-dir" for a shot of
// 1:2, named in the shot folder).
RenderOptions WithOutput(RenderOptions options, const std::string& option, const fs::path& target) {
  if (option == "--video") options.video = target;
  if (option == "--wav") options.wav = target;
  if (option == "--sheet") options.sheet = target;
  if (option == "--log") options.log = target;
  if (option == "--shot-dir") {
    options.shot_dir = target.parent_path();
    options.shots = {{1, 2}};
  }
  return options;
}

// The check that failed before the render, if any.
std::optional<RenderCheckFailure> CheckBeforeRendering(const RenderOptions& options) {
  const CheckedRender checked = PlanRender(options);
  if (const auto* failure = std::get_if<RenderCheckFailure>(&checked)) return *failure;
  return std::nullopt;
}

TEST(OutputChecksTest, AFolderOrADeviceAsAnOutputIsRefusedByNameAndAPlainFileOrItsLinkIsNot) {
  testing::ScratchFolder data;
  testing::WriteShowFiles(data);
  testing::ScratchFolder out;
  RenderOptions base;
  base.data_dir = data.Path();

  struct Output {
    const char* option;
    const char* name;  // a shot's is its own
  };
  for (const Output output :
       {Output{"--video", "v.gif"}, Output{"--wav", "s.wav"}, Output{"--sheet", "sheet.png"},
        Output{"--log", "steps.tsv"}, Output{"--shot-dir", "shot-1-2.png"}}) {
    SCOPED_TRACE(output.option);
    const bool shot = std::string(output.option) == "--shot-dir";
    std::vector<fs::path> refused = {out.Path() / "folder" / output.name};
    fs::create_directories(refused.front());
    if (!shot) refused.emplace_back("/dev/null");
    for (const fs::path& target : refused) {
      SCOPED_TRACE(target.string());
      const std::optional<RenderCheckFailure> failure =
          CheckBeforeRendering(WithOutput(base, output.option, target));
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->exit_code, 1);
      EXPECT_EQ(failure->line, "cannot write " + QuotedPath(target) + " (" + output.option +
                                   "): it is there and is not a plain file");
    }

    // A file from before, a link to one, and a new name.
    const fs::path plain = out.Path() / "plain" / output.name;
    const fs::path link = out.Path() / "link" / output.name;
    fs::create_directories(plain.parent_path());
    fs::create_directories(link.parent_path());
    std::ofstream(plain) << "old";
    fs::create_symlink(plain, link);
    for (const fs::path& target : {plain, link, out.Path() / "new" / output.name}) {
      SCOPED_TRACE(target.string());
      fs::create_directories(target.parent_path());
      EXPECT_EQ(CheckBeforeRendering(WithOutput(base, output.option, target)), std::nullopt);
    }
  }
}

}  // namespace
}  // namespace vgashow
