#pragma once

#include <QString>

class QThreadPool;

namespace kavri {

// A pool of its own for one kind of background work, named so that its
// threads can be told apart in a debugger. Callers keep it for the life of
// the process (a function-local static); it is never deleted.
QThreadPool* makeThreadPool(const QString& name, int maxThreads);

} // namespace kavri
