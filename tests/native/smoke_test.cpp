/*
 * Checks that the application's command table holds at least one command.
 */
#include <gtest/gtest.h>
#include "app/command_table.hpp"
TEST(Smoke, TableHasCommands) { EXPECT_FALSE(pixmora::app::command_table().empty()); }
