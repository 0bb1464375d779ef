#pragma once
// A value or one error key: the only way failures leave the project module.
#include <string_view>

#include "app/result.hpp"

namespace pixmora::project {

inline constexpr std::string_view kErrWrite = "projErr.write";
inline constexpr std::string_view kErrRead = "projErr.read";
inline constexpr std::string_view kErrInvalid = "projErr.invalid";
inline constexpr std::string_view kErrChangedOnDisk = "projErr.changedOnDisk";
// A design larger than its road carries (see ArchiveLimits): nothing was written.
inline constexpr std::string_view kErrTooLarge = "projErr.tooLarge";
inline constexpr std::string_view kErrFileMissing = "err.fileMissing";
inline constexpr std::string_view kErrCache = "err.cache";

using app::Done;
using app::done;
using app::Error;
using app::Result;
using app::Status;

}  // namespace pixmora::project
