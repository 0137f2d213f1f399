// eslint's findings one a line, FILE:LINE:COL: MESSAGE [RULE], as the other linters print them.
'use strict';
const path = require('path');

module.exports = (results) => results.flatMap((result) => result.messages.map((message) =>
  `${path.relative(process.cwd(), result.filePath)}:${message.line || 0}:${message.column || 0}: ` +
  `${message.message} [${message.ruleId || 'eslint'}]`)).join('\n');
