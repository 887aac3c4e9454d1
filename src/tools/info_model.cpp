// PLACEHOLDER: replaced by its owner.
#include "tools/info_model.h"
namespace dravik {
int runModelInfo(const ModelInfoRequest&) { return 1; }
}  // namespace dravik
