#pragma once

namespace logreader { class TLogMess; }

namespace settings {

class TNetParam;

// Adds the senders of the open log to the profile's ID list.
void IDListChk(const logreader::TLogMess& log, TNetParam& net);

}  // namespace settings
