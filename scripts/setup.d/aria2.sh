#!/usr/bin/env bash
# Builds the private libaria2 that the aria2 engine links against.
#
# The program passes max-connection-per-server values up to 128, but the released aria2 accepts at most 16, so
# Debian's own library cannot be used. This step takes Debian's aria2 source package, raises that one option's
# range to 1..256, makes it refuse to follow an HTTP redirect to anything but http or https (the download fails
# instead), makes it write its control file's temporary as a new file (never through a link), makes it take a
# name with a link under it (or under its ".aria2" control file) for a name in use and never open the
# download's file through a link, builds a shared libaria2 and installs it stripped into a private prefix
# outside the repository:
#   root:        /opt/quorval-deps/aria2
#   other users: ${XDG_CACHE_HOME:-$HOME/.cache}/quorval/aria2
#   or wherever QV_ARIA2_PREFIX points (CMake reads the same variable, see engines/aria2/CMakeLists.txt).
# A stamp file in the prefix records the recipe; when it matches, the step ends at once.
# QV_BUILD_JOBS sets the number of compile jobs (default: all cores).
set -euo pipefail

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

if [ -n "${QV_ARIA2_PREFIX:-}" ]; then
  prefix="$QV_ARIA2_PREFIX"
elif [ "$(id -u)" -eq 0 ]; then
  prefix=/opt/quorval-deps/aria2
else
  prefix="${XDG_CACHE_HOME:-$HOME/.cache}/quorval/aria2"
fi
jobs="${QV_BUILD_JOBS:-$(nproc)}"

# The first change to aria2: the accepted range of max-connection-per-server.
bound_from='(PREF_MAX_CONNECTION_PER_SERVER,[[:space:]]*TEXT_MAX_CONNECTION_PER_SERVER,[[:space:]]*"1", 1, )16,'
bound_to='\1256,'
configure_flags=(
  --enable-libaria2 --enable-shared --disable-static
  --with-openssl --without-gnutls --without-libnettle --without-libgmp --without-libgcrypt
  --without-libxml2 --without-libexpat --without-libcares --without-libz --without-sqlite3 --without-libssh2
  --disable-nls --with-ca-bundle=/etc/ssl/certs/ca-certificates.crt
)
# The second change: aria2 follows an HTTP redirect to any scheme it knows (to ftp it logs in anonymously) and
# has no option that limits them. Applied with patch, which fails on any hunk that does not fit.
web_only_patch='--- a/src/HttpResponse.cc
+++ b/src/HttpResponse.cc
@@ -164,6 +164,12 @@
         "CUID#%" PRId64 " - Redirect to %s failed. It may not be a valid URI.",
         cuid_, req->getCurrentUri().c_str()));
   }
+  if (req->getProtocol() != "http" && req->getProtocol() != "https") {
+    throw DL_ABORT_EX2(fmt("CUID#%" PRId64 " - Redirect to %s refused: only"
+                           " http and https are followed.",
+                           cuid_, req->getCurrentUri().c_str()),
+                       error_code::HTTP_PROTOCOL_ERROR);
+  }
 
   A2_LOG_NOTICE(fmt(MSG_REDIRECT, cuid_,
                     httpRequest_->getRequest()->getCurrentUri().c_str()));
'
# The third change: aria2 writes its control file as "<file>.aria2__temp" and renames that into place; a link
# left under the temporary's name was written through, changing a file outside the download folder. The
# temporary is now created exclusively, so a link put there between the unlink and the open is not followed.
control_temp_patch='--- a/src/DefaultBtProgressInfoFile.cc
+++ b/src/DefaultBtProgressInfoFile.cc
@@ -205,8 +205,12 @@
   A2_LOG_INFO(fmt(MSG_SAVING_SEGMENT_FILE, filename_.c_str()));
   std::string filenameTemp = filename_;
   filenameTemp += "__temp";
+  // A link left under the temporary name would be written through: the
+  // temporary is always a new file (exclusive: a link put there after the
+  // unlink is not followed either).
+  unlink(filenameTemp.c_str());
   {
-    BufferedFile fp(filenameTemp.c_str(), BufferedFile::WRITE);
+    BufferedFile fp(filenameTemp.c_str(), "wbx");
     if (!fp) {
       throw DL_ABORT_EX(fmt(EX_SEGMENT_FILE_WRITE, filename_.c_str()));
     }
'
# The fourth change: with no output name aria2 names the file after the address and asks whether that name
# (or a numbered variant) is free with stat, which follows links: a dangling link read as free and the
# download created the link's target. A link under a name now makes the name taken, and the download's file
# is never opened or created through a link (O_NOFOLLOW also closes the moment between the check and the open).
# A link under the name's control file ("<name>.aria2") makes the name taken too: aria2 read the record through
# it, took a user's plain file beside it for its own partial download and overwrote it (or removed the link when
# the file was missing). Such a name is passed over, so the link is never read, written or removed.
links_patch='--- a/src/RequestGroup.cc
+++ b/src/RequestGroup.cc
@@ -673,6 +673,24 @@
   return false;
 }
 
+namespace {
+// A link under a name, dangling or not, makes the name taken: a download
+// never goes through one.
+bool isLinkAt(const std::string& path)
+{
+  struct stat linkStat;
+  return lstat(path.c_str(), &linkStat) == 0 && S_ISLNK(linkStat.st_mode);
+}
+
+// So does a link under the name of its control file: a record read through
+// a link proves no partial download under the name.
+bool isTakenByLink(const std::string& path)
+{
+  return isLinkAt(path) ||
+         isLinkAt(path + DefaultBtProgressInfoFile::getSuffix());
+}
+} // namespace
+
 void RequestGroup::adjustFilename(
     const std::shared_ptr<BtProgressInfoFile>& infoFile)
 {
@@ -689,6 +707,11 @@
       return;
     }
   }
+  if (isTakenByLink(getFirstFilePath())) {
+    tryAutoFileRenaming();
+    A2_LOG_NOTICE(fmt(MSG_FILE_RENAMED, getFirstFilePath().c_str()));
+    return;
+  }
   if (!option_->getAsBool(PREF_DRY_RUN) &&
       option_->getAsBool(PREF_REMOVE_CONTROL_FILE) && infoFile->exists()) {
     infoFile->removeFile();
@@ -814,6 +837,9 @@
     auto newfilename = fmt("%s.%d%s", fn.c_str(), i, ext.c_str());
     File newfile(newfilename);
     File ctrlfile(newfile.getPath() + DefaultBtProgressInfoFile::getSuffix());
+    if (isTakenByLink(newfilename)) {
+      continue;
+    }
     if (!newfile.exists() || (newfile.exists() && ctrlfile.exists())) {
       downloadContext_->getFirstFileEntry()->setPath(newfile.getPath());
       return;
--- a/src/AbstractDiskWriter.cc
+++ b/src/AbstractDiskWriter.cc
@@ -213,7 +213,9 @@
                       error_code::Value errCode)
 {
   int fd;
-  while ((fd = a2open(utf8ToWChar(filename).c_str(), flags, OPEN_MODE)) == -1 &&
+  // A download file is never opened or created through a link.
+  while ((fd = a2open(utf8ToWChar(filename).c_str(), flags | O_NOFOLLOW,
+                      OPEN_MODE)) == -1 &&
          errno == EINTR)
     ;
   if (fd < 0) {
'
recipe="aria2 max-connection-per-server 1..256; redirects to http and https only; control file temporary never through a link; no download file through a link
$web_only_patch
$control_temp_patch
$links_patch
${configure_flags[*]}"
stamp_value="$(printf '%s' "$recipe" | sha256sum | cut -d' ' -f1)"
stamp_file="$prefix/share/quorval-aria2.stamp"

if [ -f "$stamp_file" ] && [ "$(cat "$stamp_file")" = "$stamp_value" ] && [ -e "$prefix/lib/libaria2.so" ] &&
   [ -f "$prefix/include/aria2/aria2.h" ]; then
  echo "aria2: patched library already in $prefix"
  exit 0
fi

# A deb-src entry for the repository that delivers the aria2 package, derived from its deb entry so that no
# repository address is written into the project.
ensure_deb_src() {
  if [ -n "$(apt-cache showsrc aria2 2>/dev/null)" ]; then return 0; fi
  local uri
  uri="$(apt-cache policy aria2 | awk '$1 ~ /^[0-9]+$/ && $2 ~ /:\/\// { print $2; exit }')"
  if [ -z "$uri" ]; then
    echo "aria2: no apt repository offers the aria2 package" >&2
    return 1
  fi
  local out
  out="$(mktemp)"
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v uri="$uri" '$1 == "deb" && index($0, " " uri " ") { sub(/^deb/, "deb-src"); print }' "$f" >>"$out"
  done
  if [ ! -s "$out" ]; then
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      # deb822 stanzas are separated by blank lines; keep the stanzas that name the repository.
      awk -v uri="$uri" 'BEGIN { RS = ""; ORS = "\n\n" }
        {
          n = split($0, lines, "\n"); keep = 0
          for (i = 1; i <= n; i++) if (lines[i] ~ /^URIs:/ && index(lines[i] " ", " " uri " ")) keep = 1
          if (!keep) next
          text = ""
          for (i = 1; i <= n; i++) {
            if (lines[i] ~ /^Types:/) lines[i] = "Types: deb-src"
            text = text lines[i] "\n"
          }
          printf "%s\n", text
        }' "$f" >>"$out"
    done
    [ -s "$out" ] && target=/etc/apt/sources.list.d/quorval-deb-src.sources
  else
    target=/etc/apt/sources.list.d/quorval-deb-src.list
  fi
  if [ ! -s "$out" ]; then
    rm -f "$out"
    echo "aria2: found no deb entry for $uri to derive a deb-src entry from" >&2
    return 1
  fi
  echo "aria2: adding deb-src entry $target"
  "${sudo_cmd[@]}" install -m 0644 "$out" "$target"
  rm -f "$out"
  "${sudo_cmd[@]}" apt-get update -q
}

ensure_deb_src

work="${QV_ARIA2_WORK:-${XDG_CACHE_HOME:-$HOME/.cache}/quorval/aria2-work}"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
started=$(date +%s)

apt-get source -q aria2
src="$(find . -maxdepth 1 -type d -name 'aria2-*' | head -n 1)"
[ -n "$src" ] || { echo "aria2: source package did not unpack" >&2; exit 1; }
cd "$src"

factory=src/OptionHandlerFactory.cc
before="$(sha256sum "$factory")"
sed -E -z -i "s/$bound_from/$bound_to/" "$factory"
if [ "$before" = "$(sha256sum "$factory")" ] || ! grep -q '"1", 1, 256,' "$factory"; then
  echo "aria2: the max-connection-per-server bound was not found in $factory" >&2
  exit 1
fi

printf '%s' "$web_only_patch" | patch -p1 --forward --fuzz=0 --no-backup-if-mismatch -s
if ! grep -q 'refused: only' src/HttpResponse.cc; then
  echo "aria2: the redirect patch did not apply to src/HttpResponse.cc" >&2
  exit 1
fi

printf '%s' "$control_temp_patch" | patch -p1 --forward --fuzz=0 --no-backup-if-mismatch -s
if ! grep -q 'BufferedFile fp(filenameTemp.c_str(), "wbx");' src/DefaultBtProgressInfoFile.cc; then
  echo "aria2: the control file patch did not apply to src/DefaultBtProgressInfoFile.cc" >&2
  exit 1
fi

printf '%s' "$links_patch" | patch -p1 --forward --fuzz=0 --no-backup-if-mismatch -s
if ! grep -q 'if (isTakenByLink(newfilename))' src/RequestGroup.cc ||
   ! grep -q 'if (isTakenByLink(getFirstFilePath()))' src/RequestGroup.cc ||
   ! grep -q 'isLinkAt(path + DefaultBtProgressInfoFile::getSuffix())' src/RequestGroup.cc ||
   ! grep -q 'flags | O_NOFOLLOW' src/AbstractDiskWriter.cc; then
  echo "aria2: the link patch did not apply to src/RequestGroup.cc and src/AbstractDiskWriter.cc" >&2
  exit 1
fi

./configure -q --prefix="$prefix" "${configure_flags[@]}"
make -s -j"$jobs"
mkdir -p "$prefix"
make -s install-strip
# Only the library, its header and pkg-config file are needed.
rm -rf "$prefix/share/doc" "$prefix/share/man" "$prefix/share/locale"
mkdir -p "$(dirname "$stamp_file")"
printf '%s\n' "$stamp_value" >"$stamp_file"

ended=$(date +%s)
cd /
rm -rf "$work"
echo "aria2: built and installed into $prefix in $((ended - started)) s with $jobs jobs"
