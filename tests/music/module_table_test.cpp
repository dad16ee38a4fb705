/*
 * Exercises the handle table with a bare struct in place of a real module, so no sound library is
 * needed. The stop action is a callback passed in by the caller, and counting its runs shows when
 * the table ends a play. Plays marks a handle as playing; Stop, Free and Close then act on that
 * mark.
 */
#include "music/module_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vgashow {
namespace {

struct Module {
  int id = 0;
};

// True only for a MusicError with exactly this text; a lookup that succeeds or an error worded
// otherwise gives false.
bool Invalid(const ModuleTable<Module>& table, ModuleHandle handle) {
  try {
    table.At(handle);
  } catch (const MusicError& error) {
    return std::string(error.what()) == "MIDAS Error: Invalid module handle";
  }
  return false;
}

TEST(ModuleTable, AHandleThatNamesNoModuleIsTheMusicSystemsError) {
  ModuleTable<Module> table;
  EXPECT_EQ(table.Add(std::make_unique<Module>(Module{10})), 0);
  // A handle the page's player chose, past a gap.
  table.Put(3, std::make_unique<Module>(Module{13}));
  EXPECT_EQ(table.At(0).id, 10);
  EXPECT_EQ(table.At(3).id, 13);
  // With 0 and 3 filled, 1 and 2 are the gap and 4 is one past the highest handle.
  for (const ModuleHandle handle : {kNoModule, -2, 1, 2, 4, 1 << 30}) {
    SCOPED_TRACE(handle);
    EXPECT_TRUE(Invalid(table, handle));
  }
  int stops = 0;
  // Free hands ownership back, so the module outlives its handle.
  const std::unique_ptr<Module> freed = table.Free(3, [&stops] { ++stops; });
  ASSERT_NE(freed, nullptr);
  EXPECT_EQ(freed->id, 13);
  EXPECT_EQ(stops, 0) << "a module that does not play is not stopped";
  EXPECT_TRUE(Invalid(table, 3));
  EXPECT_THROW(table.Free(3, [&stops] { ++stops; }), MusicError);
}

TEST(ModuleTable, OnlyTheModulePlayingIsStoppedAndOnlyOnce) {
  ModuleTable<Module> table;
  const ModuleHandle first = table.Add(std::make_unique<Module>());
  const ModuleHandle second = table.Add(std::make_unique<Module>());
  int stops = 0;
  const auto stop = [&stops] { ++stops; };

  table.Plays(second);
  table.Stop(first, stop);
  table.Stop(kNoModule, stop);
  EXPECT_EQ(stops, 0);
  EXPECT_EQ(table.Playing(), second);
  table.Stop(second, stop);
  table.Stop(second, stop);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(table.Playing(), kNoModule);

  // Freeing the module playing stops it first; closing stops only a play.
  table.Plays(first);
  table.Free(first, [&] {
    ++stops;
    EXPECT_NO_THROW(table.At(first)) << "the play stops before its module goes";
  });
  EXPECT_EQ(stops, 2);
  EXPECT_EQ(table.Playing(), kNoModule);
  // Nothing plays after the Free, so the count stays at 2, yet the idle second module still goes.
  table.Close(stop);
  EXPECT_EQ(stops, 2);
  EXPECT_TRUE(Invalid(table, second));
  table.Plays(table.Add(std::make_unique<Module>()));
  table.Close(stop);
  EXPECT_EQ(stops, 3);
  EXPECT_EQ(table.Playing(), kNoModule);
}

}  // namespace
}  // namespace vgashow
