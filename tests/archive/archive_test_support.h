#pragma once
// Shared pieces of the archive tests: a source tree, archives made by the real 7z tool and
// by Python's zipfile, and tree comparison.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace archive_test {

// Runs a program (no shell) in `workDir`; true when it exits with 0 within a minute.
bool run(const QString& program, const QStringList& args, const QString& workDir = QString());

// A tree with sub-folders, an empty folder, a Chinese name, an executable script and
// incompressible data; a.txt carries a fixed modification time.
void makeSourceTree(const QString& dir);

// `7z a` of every entry under `srcDir` into `archive` with extra switches.
bool make7z(const QString& srcDir, const QString& archive, const QStringList& switches);
// make_zip.py with its arguments.
bool makePythonZip(const QStringList& args);

QByteArray readAll(const QString& path);

// Compares entries, file bytes, permission bits and modification times (within
// `timeSlackSeconds`). Reports differences as test failures.
void expectSameTree(const QString& expected, const QString& actual, int timeSlackSeconds, bool checkModes);

// Every entry below `dir`, relative, sorted (folders end in "/").
QStringList listTree(const QString& dir);

// Loads the library for the tests (the library file of the build's resource 511).
void loadTestLibrary();

}  // namespace archive_test
