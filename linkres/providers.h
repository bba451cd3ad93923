#pragma once
// Provider table (number → key) and the request-header templates of the aria2 downloads.
// A template is header lines joined by "\r\n"; placeholders stand as whole values and are
// filled by the line resolution.
#include <QString>

// Built-in settings used inside the templates.
extern const QString gBaiduNetdiskHost;   // bare host name
extern const QString gAliyundriveOrigin;  // "https://" host "/"

// Provider keys that are resolved without the service.
extern const QString gProviderFixedLink;  // "固定直链"
extern const QString gProviderBaiduAlist; // "百度网盘Alist"

extern QString gHeaderTemplateQuark;
extern QString gHeaderTemplateUc;
extern QString gHeaderTemplateWeiyun;
extern QString gHeaderTemplateFeishu;
extern QString gHeaderTemplateTianyi;
extern QString gHeaderTemplateQqmail;
extern QString gHeaderTemplate123pan;
extern QString gHeaderTemplateCloudreve;
extern QString gHeaderTemplateFixedLink;
extern QString gHeaderTemplateBaiduAlist;
extern QString gHeaderTemplateAliyundrive;

// "0".."19" (exact whole-text match) → provider key; anything else → empty text.
QString providerKeyForNumber(const QString& number);

// The template the aria2 download of a line of this provider carries ("Cloudreve" for keys
// without a template of their own).
const QString& headerTemplateForProvider(const QString& providerKey);

// The built-in text of a template (placeholders unfilled); `tmpl` is one of the globals above.
QString builtinHeaderTemplate(const QString& tmpl);
