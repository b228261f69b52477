#pragma once

#include "devserver/dev_server.h"

namespace devserver {

// The Firestore subset: read one document, a query over one collection with equality
// filters and a limit, commit of updates (merge masks, server times, preconditions) and
// deletes, and delete of one document. Every call needs an ID token this server issued.
class FirestoreService {
public:
    explicit FirestoreService(Context &context);

    void registerRoutes();

private:
    void getDocument(const httplib::Request &request, httplib::Response &response);
    void deleteDocument(const httplib::Request &request, httplib::Response &response);
    void runQuery(const httplib::Request &request, httplib::Response &response);
    void commit(const httplib::Request &request, httplib::Response &response);

    Context &m_context;
};

}  // namespace devserver
