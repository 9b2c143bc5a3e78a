#pragma once
// libZLibWrap.so: extracting and creating zip archives, loaded by name by
// the programs that need it. Paths are UTF-16 texts.
//
// ZipExtract checks every entry before it writes anything: an archive with
// an absolute path, a ".." component, a link or any entry that is neither a
// file nor a folder is refused as a whole, and so is one that expands beyond
// 2 GiB or, past 64 MiB, to more than 200 times its own size. It extracts
// into a staging folder and moves the result into place only when the whole
// archive was read: on failure nothing is left behind.

#ifdef __cplusplus
extern "C" {
#endif

// Non-zero when the archive was extracted into the folder (created if
// missing); 0 when it was refused or could not be read or written.
__attribute__((visibility("default"))) int ZipExtract(const char16_t* archivePath,
                                                      const char16_t* destinationFolder);

// Packs a file or a folder tree (links are left out) into a new zip archive.
// With includeRoot non-zero the folder's own name is the archive's top
// folder; otherwise its contents are. Non-zero on success.
__attribute__((visibility("default"))) int ZipCompress(const char16_t* sourcePath,
                                                       const char16_t* archivePath,
                                                       char includeRoot);

#ifdef __cplusplus
}
#endif
