// scripts/lint runs eslint with this over every tracked JavaScript file. The layout rules are
// the code's own: two-space indents, single quotes, semicolons, lines of at most 100 columns,
// no spaces inside braces ({cache: 'reload'}), a trailing comma on multi-line lists.
import js from '@eslint/js';
import stylistic from '@stylistic/eslint-plugin';
import globals from 'globals';

// The AudioWorkletGlobalScope's own names (the globals package lists none).
const audioWorklet = {
  AudioWorkletProcessor: 'readonly',
  currentFrame: 'readonly',
  currentTime: 'readonly',
  registerProcessor: 'readonly',
  sampleRate: 'readonly',
};

// The layout rules.
const layout = {
  // Continuation lines are either aligned or indented by 4: neither is checked.
  '@stylistic/indent': ['error', 2, {
    SwitchCase: 1, MemberExpression: 'off', FunctionExpression: {parameters: 'off'},
    CallExpression: {arguments: 'off'}, ObjectExpression: 'off',
    ignoredNodes: ['ConditionalExpression'],
  }],
  '@stylistic/quotes': ['error', 'single', {avoidEscape: true}],
  '@stylistic/semi': ['error', 'always'],
  '@stylistic/max-len': ['error', {code: 100, ignoreUrls: true}],
  '@stylistic/object-curly-spacing': ['error', 'never'],
  '@stylistic/array-bracket-spacing': ['error', 'never'],
  '@stylistic/comma-dangle': ['error', 'always-multiline'],
  '@stylistic/comma-spacing': 'error',
  '@stylistic/arrow-parens': ['error', 'always'],
  '@stylistic/brace-style': ['error', '1tbs', {allowSingleLine: true}],
  '@stylistic/keyword-spacing': 'error',
  '@stylistic/space-before-blocks': 'error',
  '@stylistic/space-infix-ops': 'error',
  '@stylistic/no-trailing-spaces': 'error',
  '@stylistic/eol-last': 'error',
  '@stylistic/no-multiple-empty-lines': ['error', {max: 1}],
};

export default [
  {ignores: ['build*/**', 'node_modules/**', 'dist/**']},
  js.configs.recommended,
  {
    plugins: {'@stylistic': stylistic},
    languageOptions: {ecmaVersion: 2022, sourceType: 'script'},
    linterOptions: {reportUnusedDisableDirectives: 'error'},
    rules: {
      'eqeqeq': 'error',
      'no-var': 'error',
      'prefer-const': 'error',
      'no-unused-vars': ['error', {args: 'none'}],
      'strict': ['error', 'global'],
      ...layout,
    },
  },
  {
    // The page's scripts are ES modules.
    files: ['ui/web/**/*.js', '**/page/*.js'],
    languageOptions: {sourceType: 'module', globals: globals.browser},
  },
  {
    // The tables, as the build writes them from dialog_layout.js.in and protocol.js.in.
    files: ['**/dialog_layout.js', '**/protocol.js'],
    rules: {
      // The preprocessor lays them out.
      ...Object.fromEntries(Object.keys(layout).map((rule) => [rule, 'off'])),
    },
  },
  {
    // The one classic script: it runs where no module does (a page opened as a file, a
    // missing module, an old browser).
    files: ['**/fallback.js'],
    languageOptions: {sourceType: 'script'},
  },
  {
    files: ['**/service_worker.js'],
    languageOptions: {sourceType: 'script', globals: globals.serviceworker},
  },
  {
    // A worklet's script is a module (audioWorklet.addModule).
    files: ['**/engine_worklet.js'],
    languageOptions: {sourceType: 'module', globals: {...audioWorklet, WebAssembly: 'readonly'}},
  },
  {
    files: ['**/*.cjs'],
    languageOptions: {sourceType: 'commonjs', globals: globals.node},
  },
  {
    files: ['**/*.mjs'],
    languageOptions: {sourceType: 'module', globals: globals.node},
  },
];
