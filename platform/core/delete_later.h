#pragma once

#include <QObject>

namespace tremolark {

// For a unique_ptr to an object whose own signal may be running when its owner lets go
// (a coroutine that resumed from a reply's finished() ends there): the object goes once
// control is back in the event loop.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

}  // namespace tremolark
