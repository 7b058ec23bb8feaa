// The public half of the test key pair (tests/data/signing/test_signing_key.pem): the tests
// and the test build of the updater program trust it instead of the maker's key.
#include "updater/src/PackageSignature.h"

namespace QuorlitexUpdater {

QByteArray package_public_key() {
  static const unsigned char key[kPublicKeySize] = {
      0xdb, 0x09, 0x72, 0x39, 0x99, 0xc4, 0x86, 0x9b, 0xb0, 0x33, 0x98, 0xaa, 0xac, 0x90, 0x8e, 0x58,
      0x78, 0x2e, 0x14, 0x73, 0x7f, 0x5a, 0x3a, 0x4c, 0x71, 0x76, 0xd0, 0x71, 0x42, 0x1b, 0x3f, 0x38};
  return QByteArray(reinterpret_cast<const char*>(key), kPublicKeySize);
}

}  // namespace QuorlitexUpdater
