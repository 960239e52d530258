// Reference answers for the URL differential test: reads one hex-encoded UTF-8 input per line
// and writes, per line, the hex of Node's href, origin and hostname separated by spaces, or "-" when
// Node's URL constructor refuses the input.
'use strict';
const fs = require('fs');
const [input, output] = process.argv.slice(2);
const hex = (text) => Buffer.from(text, 'utf8').toString('hex');
const lines = fs.readFileSync(input, 'utf8').split('\n').filter((line) => line.length > 0);
const answers = lines.map((line) => {
  const text = Buffer.from(line === '.' ? '' : line, 'hex').toString('utf8');
  try {
    const url = new URL(text);
    return `${hex(url.href)} ${hex(url.origin)} ${hex(url.hostname)}`;
  } catch (error) {
    return '-';
  }
});
fs.writeFileSync(output, answers.join('\n') + '\n');
