// The directory object over a bound session: IADsContainer and IDirectorySearch, with the search
// read page by page.
#pragma once

#include <memory>

#include "adsi.h"
#include "ldapsession.h"

namespace adsi {

// The object for session, as the interface riid; the object goes with its last interface.
HRESULT newDirectoryObject(std::unique_ptr<Session> session, REFIID riid, void** ppObject);

} // namespace adsi
