#pragma once
// Start at sign-in: the per-user Run key, or the package's startup task when the
// program runs with a package identity.
namespace korvel {

bool is_start_at_sign_in();
// Failures are silent: the setting stays as Windows has it.
void set_start_at_sign_in(bool on);

}  // namespace korvel
