/*
 * Gathers the fixed error keys of the module and brings the app's result types into its namespace,
 * so code here can write Result, Error and Status unqualified. A failing step wraps a key in an
 * Error, and login hands it on unchanged.
 */
#pragma once
// A value or one error key: how every Kestro operation answers. Error keys
// are fixed texts or the service's own machine codes, never a token.
#include <string_view>

#include "app/result.hpp"

namespace pixmora::kestro {

namespace err {
inline constexpr std::string_view kAuth = "ksErr.auth";
inline constexpr std::string_view kBusy = "ksErr.busy";
inline constexpr std::string_view kPermission = "ksErr.permission";
inline constexpr std::string_view kReconnect = "ksErr.reconnect";
inline constexpr std::string_view kRefused = "ksErr.refused";
inline constexpr std::string_view kServer = "ksErr.server";
inline constexpr std::string_view kNetwork = "ksErr.network";
inline constexpr std::string_view kTooLarge = "ksErr.tooLarge";
inline constexpr std::string_view kSignedOut = "ksErr.signedOut";
inline constexpr std::string_view kKeychain = "ksErr.keychain";
inline constexpr std::string_view kStaleExport = "ksErr.staleExport";
inline constexpr std::string_view kDeletedDraft = "ksErr.deletedDraft";
inline constexpr std::string_view kProjectMissing = "ksErr.projectMissing";
inline constexpr std::string_view kBridgeUnavailable = "ksErr.bridgeUnavailable";
// In sign-in: the loopback socket could not be set up, polled or accepted from.
inline constexpr std::string_view kCallback = "ksErr.callback";
inline constexpr std::string_view kBrowser = "ksErr.browser";
inline constexpr std::string_view kTimeout = "ksErr.timeout";
// In sign-in: the callback's state was absent or differed from the one this attempt sent.
inline constexpr std::string_view kState = "ksErr.state";
// Sign-in gives this both for a fired wake and for a callback with the right state but an error or
// no code.
inline constexpr std::string_view kCancelled = "ksErr.cancelled";
inline constexpr std::string_view kIgnored = "ksErr.ignored";
}  // namespace err

using app::Done;
using app::done;
using app::Error;
using app::Result;
using app::Status;

}  // namespace pixmora::kestro
