// Replaced by the client sources.
#include "firebase/app.h"
#include "firebase/auth.h"
#include "firebase/firestore.h"
#include "firebase/credential_store.h"
#include "firebase/firebase_exception.h"
namespace firebase {}
