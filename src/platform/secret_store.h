// The default secret store (QtKeychain) and password question behind the
// platform hooks.
#pragma once

#include "platform/platform.h"

namespace platform {

SecretStatus DefaultReadSecret(const QString& key, QString& password);
SecretStatus DefaultWriteSecret(const QString& key, const QString& password);
SecretStatus DefaultDeleteSecret(const QString& key);
PasswordAnswer DefaultAskPassword(const PasswordRequest& request);

}  // namespace platform
