/*
 * Answers each call with the same error, whatever its arguments.
 */
#include "app/interim.hpp"

namespace pixmora::app {

Outcome interim(const Call&) { return Outcome::err(std::string(kNotAvailableYet)); }

}  // namespace pixmora::app
