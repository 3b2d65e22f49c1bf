// The table of text-loading entries that the loader installs.
#include "datatypes/text_loader.h"

namespace kaz::text_loader {

entries installed{};

}  // namespace kaz::text_loader
