#pragma once
#include <span>

#include "app/dispatcher.hpp"

namespace pixmora::app {

// Every command the page may invoke, in one table.
std::span<const Command> command_table();

}  // namespace pixmora::app
