#pragma once

// The exchange of a request whose body streams to a sink, over our own HTTP/1.1 client, so
// that where the body ends is decided by its framing and never by a close alone. Internal to
// the transport: send() picks it, with the same Request, Answer and failures.

#include "net/http.h"

namespace tremolark::net {

QCoro::Task<Answer> sendStreamed(Request request, QObject *scope);

}  // namespace tremolark::net
