#include "devserver/backend.h"

namespace devserver {

struct Backend::Private {};

Backend::Backend(const BackendOptions &) : d(new Private) {}
Backend::~Backend() { delete d; }
void Backend::registerRoutes(Context &) {}

}  // namespace devserver
