// An ESLint rule that keeps the page's interface texts in the message catalogs (ui/i18n/catalogs/): it
// reports words written as JSX text or in a text attribute (title, placeholder, aria-label, …), and any
// string or template holding Chinese, wherever it stands.

const TEXT_ATTRIBUTES = new Set([
  "title",
  "placeholder",
  "alt",
  "label",
  "aria-label",
  "aria-description",
  "aria-roledescription",
  "aria-valuetext",
  "ariaLabel",
  "kicker",
  "message",
  "text",
]);
const HAN = /\p{Script=Han}/u;
const LETTER = /\p{L}/u;
const MESSAGE = "Interface text belongs in the message catalogs (ui/i18n/catalogs/); use t(key).";

function attributeName(node) {
  return node.name.type === "JSXNamespacedName"
    ? `${node.name.namespace.name}:${node.name.name.name}`
    : node.name.name;
}

function constantText(node) {
  if (node.type === "Literal" && typeof node.value === "string") return node.value;
  if (node.type === "TemplateLiteral") return node.quasis.map((quasi) => quasi.value.cooked ?? "").join("");
  return undefined;
}

const noInterfaceText = {
  meta: {
    type: "problem",
    docs: { description: "Interface texts come from the message catalogs" },
    schema: [],
  },
  create(context) {
    return {
      JSXText(node) {
        if (LETTER.test(node.value)) context.report({ node, message: MESSAGE });
      },
      JSXAttribute(node) {
        if (!TEXT_ATTRIBUTES.has(attributeName(node)) || node.value === null) return;
        const value = node.value.type === "JSXExpressionContainer" ? node.value.expression : node.value;
        const text = constantText(value);
        if (text !== undefined && LETTER.test(text)) context.report({ node, message: MESSAGE });
      },
      Literal(node) {
        if (typeof node.value === "string" && HAN.test(node.value) && node.parent.type !== "JSXAttribute") {
          context.report({ node, message: MESSAGE });
        }
      },
      TemplateLiteral(node) {
        if (node.parent.type === "JSXExpressionContainer" && node.parent.parent.type === "JSXAttribute")
          return;
        if (node.quasis.some((quasi) => HAN.test(quasi.value.cooked ?? ""))) {
          context.report({ node, message: MESSAGE });
        }
      },
    };
  },
};

export default { rules: { "no-interface-text": noInterfaceText } };
