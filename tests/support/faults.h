#pragma once

// The misbehaviours tests plant on a route of the stand-in (DevServer::setFault). For faults
// on the wire itself (a head that promises more than comes, a trickle) see raw_http_peer.h.

#include "devserver/dev_server.h"

#include <chrono>
#include <string>
#include <utility>

namespace tremolark::testing {

// This status and body instead of the route's own answer.
inline devserver::Fault answer(int status, std::string body, std::string contentType = "application/json") {
    devserver::Fault fault;
    fault.status = status;
    fault.body = std::move(body);
    fault.contentType = std::move(contentType);
    return fault;
}

// A 200 answer whose body is not JSON.
inline devserver::Fault malformedJson() {
    devserver::Fault fault;
    fault.malformedJson = true;
    return fault;
}

// The connection closes once the whole request has arrived, without an answer.
inline devserver::Fault dropped() {
    devserver::Fault fault;
    fault.dropConnection = true;
    return fault;
}

// The route's own answer, this much later.
inline devserver::Fault delayed(std::chrono::milliseconds delay, int remaining = -1) {
    devserver::Fault fault;
    fault.delay = delay;
    fault.remaining = remaining;
    return fault;
}

// No answer until the test calls DevServer::releaseHeld(), or never when the stand-in stops
// first: the way to test a time-out, since nothing but the client's own limit ends the
// request; DevServer::waitingRequests() tells when a held request has arrived.
inline devserver::Fault held() {
    devserver::Fault fault;
    fault.hold = true;
    return fault;
}

// The same misbehaviour for the next `count` requests of the route only.
inline devserver::Fault times(int count, devserver::Fault fault) {
    fault.remaining = count;
    return fault;
}
inline devserver::Fault once(devserver::Fault fault) { return times(1, std::move(fault)); }

}  // namespace tremolark::testing
