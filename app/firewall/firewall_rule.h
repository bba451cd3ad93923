#pragma once
// The inbound firewall rule that lets the program's own executable accept connections,
// managed through `netsh advfirewall firewall`. Linux has no netsh: with none on PATH every
// operation returns false, which start-up ignores.
#include <QString>

class rg_FangHuoQiangLei_n {
 public:
  static constexpr const char* kClassName = "Orvik.rg_FangHuoQiangLei_n";

  // Deletes every rule named after the executable's file name, then adds one for its path.
  // Returns the add's result.
  bool allowSelf() const;

  // True when netsh reports "已删除".
  bool deleteRule(const QString& ruleName) const;

  // An empty rule name takes the program path's file name. True when netsh reports "确定".
  bool addRule(const QString& ruleName, const QString& programPath) const;
};
