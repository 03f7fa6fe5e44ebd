if(window.selvarin){window.selvarin.opener={};}
