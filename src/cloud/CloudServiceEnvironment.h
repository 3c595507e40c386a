#pragma once

// Installs the service environment the preferences dialog's service page uses: the access-code
// prompt, the request hosts and the sign-in. Installing again changes nothing.
void installServiceEnvironment();
