#!/usr/bin/env bash
# Makes the macOS disk image from a built bundle: the application and a link
# to /Applications to drag it onto.
#
# Usage: scripts/macos-release.sh <bundle.app> <image.dmg>
#
# With a Developer ID the application is signed (hardened runtime, secure
# timestamp), notarised and stapled, then the image likewise, and both are
# checked as Gatekeeper checks them. The identity and the notary's key come
# from the environment (the workflow takes them from its secrets):
#   MACOS_CERTIFICATE_P12_BASE64   the Developer ID Application certificate
#                                  with its private key, a .p12, in base64
#   MACOS_CERTIFICATE_PASSWORD     the .p12's password
#   MACOS_NOTARY_KEY_P8_BASE64     an App Store Connect API key (.p8), in base64
#   MACOS_NOTARY_KEY_ID            that key's ID
#   MACOS_NOTARY_ISSUER_ID         its issuer ID
# Without them the image holds an ad-hoc signed application and the script
# says that it is neither signed nor notarised.
set -euo pipefail

bundle="${1:?usage: macos-release.sh <bundle.app> <image.dmg>}"
image="${2:?usage: macos-release.sh <bundle.app> <image.dmg>}"
volume="$(basename "$bundle" .app)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

have_identity=0
if [[ -n "${MACOS_CERTIFICATE_P12_BASE64:-}" && -n "${MACOS_NOTARY_KEY_P8_BASE64:-}" ]]; then
    have_identity=1
fi

# A keychain of its own for the certificate, searched before the user's, and
# deleted at the end.
keychain="$work/signing.keychain-db"
import_identity() {
    local password
    password="$(uuidgen)"
    echo "$MACOS_CERTIFICATE_P12_BASE64" | base64 --decode > "$work/identity.p12"
    security create-keychain -p "$password" "$keychain"
    security set-keychain-settings -lut 3600 "$keychain"
    security unlock-keychain -p "$password" "$keychain"
    security import "$work/identity.p12" -k "$keychain" -f pkcs12 \
        -P "${MACOS_CERTIFICATE_PASSWORD:-}" -T /usr/bin/codesign
    security set-key-partition-list -S apple-tool:,apple:,codesign: -s -k "$password" "$keychain" >/dev/null
    # shellcheck disable=SC2046 # the list is one quoted path per line
    security list-keychains -d user -s "$keychain" $(security list-keychains -d user | tr -d '"')
    trap 'security delete-keychain "$keychain" 2>/dev/null || true; rm -rf "$work"' EXIT

    identity="$(security find-identity -v -p codesigning "$keychain" \
        | awk '/Developer ID Application/ { print $2; exit }')"
    if [[ -z "$identity" ]]; then
        echo "The certificate holds no Developer ID Application identity" >&2
        exit 1
    fi
}

# Submits a file and waits for the verdict; prints the notary's log when it
# is not accepted.
notarise() {
    local file="$1" result id status
    result="$(xcrun notarytool submit "$file" --key "$work/notary.p8" \
        --key-id "$MACOS_NOTARY_KEY_ID" --issuer "$MACOS_NOTARY_ISSUER_ID" \
        --wait --output-format json)"
    id="$(python3 -c 'import json, sys; print(json.load(sys.stdin)["id"])' <<<"$result")"
    status="$(python3 -c 'import json, sys; print(json.load(sys.stdin)["status"])' <<<"$result")"
    echo "notarisation of $(basename "$file"): $status ($id)"
    if [[ "$status" != "Accepted" ]]; then
        xcrun notarytool log "$id" --key "$work/notary.p8" \
            --key-id "$MACOS_NOTARY_KEY_ID" --issuer "$MACOS_NOTARY_ISSUER_ID" >&2 || true
        exit 1
    fi
}

staging="$work/image"
mkdir -p "$staging"
ditto "$bundle" "$staging/$(basename "$bundle")"
app="$staging/$(basename "$bundle")"

if [[ $have_identity -eq 1 ]]; then
    import_identity
    echo "$MACOS_NOTARY_KEY_P8_BASE64" | base64 --decode > "$work/notary.p8"

    # The bundle holds one executable and its data: nothing nested to sign
    # first. The data archive is sealed with it, so this comes last.
    codesign --force --options runtime --timestamp --sign "$identity" "$app"
    codesign --verify --strict --verbose=2 "$app"

    ditto -c -k --keepParent "$app" "$work/app.zip"
    notarise "$work/app.zip"
    xcrun stapler staple "$app"
else
    codesign --force --sign - "$app"
fi

ln -s /Applications "$staging/Applications"
rm -f "$image"
# hdiutil is known to fail now and then with "Resource busy" on a busy machine.
for attempt in 1 2 3; do
    hdiutil create -volname "$volume" -srcfolder "$staging" -fs HFS+ -format UDZO "$image" && break
    [[ $attempt -eq 3 ]] && exit 1
    sleep 5
done

if [[ $have_identity -eq 1 ]]; then
    codesign --force --timestamp --sign "$identity" "$image"
    notarise "$image"
    xcrun stapler staple "$image"

    xcrun stapler validate "$app"
    xcrun stapler validate "$image"
    spctl -a -vvv -t exec "$app"
    spctl -a -vvv -t open --context context:primary-signature "$image"
    echo "$image: signed with a Developer ID, notarised and stapled"
else
    message="$(basename "$image") is NOT signed with a Developer ID and NOT notarised: Gatekeeper refuses it on other Macs. Set the secrets MACOS_CERTIFICATE_P12_BASE64, MACOS_CERTIFICATE_PASSWORD, MACOS_NOTARY_KEY_P8_BASE64, MACOS_NOTARY_KEY_ID and MACOS_NOTARY_ISSUER_ID for a signed image."
    echo "$message"
    if [[ -n "${GITHUB_ACTIONS:-}" ]]; then
        echo "::warning title=Unsigned disk image::$message"
    fi
fi
